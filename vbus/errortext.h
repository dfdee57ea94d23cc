// English texts of the adapter status values.
#pragma once

#include "pcanbasic.h"

#include <string>

namespace vbus {

// Text of `status`: one phrase per failure it carries, joined by "; ".
// `known` turns false when some bits have no defined meaning; the text then
// names them.
std::string statusText(TPCANStatus status, bool &known);

// CAN_GetErrorText: English (any English sublanguage) or neutral only. The
// buffer (PCAN_ERROR_TEXT_SIZE bytes) always ends up zero-terminated; for an
// unsupported language it is left empty.
TPCANStatus writeStatusText(TPCANStatus status, TPCANLanguage language, char *buffer);

} // namespace vbus
