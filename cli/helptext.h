// What --help prints, for the program and for each command.
#pragma once

#include "cliargs.h"

#include <QString>

namespace HelpText {

QString program();
QString command(CliCommand command); // the program's for None

} // namespace HelpText
