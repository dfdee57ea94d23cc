// The state of the bus as the adapter's controller sees it, from an active
// node's to bus-off. Every link that can tell it says it in these terms.
#pragma once

#include <QtGlobal>

enum class BusState : quint8 { Normal, Warning, Passive, Off };
