/*
 * Turns a status word into English text and hands it out through a C buffer. statusText() first
 * looks up the handle field as one value, then tests the remaining bits one flag at a time,
 * striking out what it has named. Whatever is left over is printed as a hex number and marks the
 * status as not fully known. writeStatusText() checks its arguments, cuts the text to the buffer
 * and turns that mark into its return code.
 */
#include "errortext.h"

#include <cstdio>
#include <cstring>

namespace vbus {

namespace {

struct StatusPhrase {
    TPCANStatus value;
    const char *text;
};

// Bits 10..12 hold one enumerated handle error rather than independent flags.
constexpr TPCANStatus kHandleField = 0x01C00;

// Compared for equality, not bit by bit: PCAN_ERROR_ILLHW (0x1400) contains the bit of
// PCAN_ERROR_HWINUSE (0x0400) and would otherwise be reported as both.
constexpr StatusPhrase kHandleErrors[] = {
    {PCAN_ERROR_HWINUSE, "The hardware is already in use by another network"},
    {PCAN_ERROR_NETINUSE, "A client is already connected to the network"},
    {PCAN_ERROR_ILLHW, "The channel handle is invalid"},
    {PCAN_ERROR_ILLNET, "The network handle is invalid"},
    {PCAN_ERROR_ILLCLIENT, "The client handle is invalid"},
};

// Each entry must be a single bit outside the handle field. The order here is the order of the
// phrases in the text.
constexpr StatusPhrase kFlagErrors[] = {
    {PCAN_ERROR_XMTFULL, "The transmit buffer of the CAN controller is full"},
    {PCAN_ERROR_OVERRUN, "The CAN controller was read too late"},
    {PCAN_ERROR_BUSLIGHT, "Bus error: an error counter reached the warning limit"},
    {PCAN_ERROR_BUSHEAVY, "Bus error: an error counter reached the heavy limit"},
    {PCAN_ERROR_BUSOFF, "Bus error: the CAN controller is bus-off"},
    {PCAN_ERROR_QRCVEMPTY, "The receive queue is empty"},
    {PCAN_ERROR_QOVERRUN, "The receive queue was read too late, frames were lost"},
    {PCAN_ERROR_QXMTFULL, "The transmit queue is full"},
    {PCAN_ERROR_REGTEST, "The register test of the CAN controller failed"},
    {PCAN_ERROR_NODRIVER, "The driver is not loaded"},
    {PCAN_ERROR_RESOURCE, "A resource of the channel could not be created"},
    {PCAN_ERROR_ILLPARAMTYPE, "The parameter is not supported"},
    {PCAN_ERROR_ILLPARAMVAL, "A parameter contains an invalid value"},
    {PCAN_ERROR_UNKNOWN, "Unknown error"},
    {PCAN_ERROR_ILLDATA, "Invalid data, function or action"},
    {PCAN_ERROR_BUSPASSIVE, "Bus error: the CAN controller is error passive"},
    {PCAN_ERROR_ILLMODE, "The operation is not allowed in the current mode"},
    {PCAN_ERROR_CAUTION, "The operation succeeded, but irregularities were found"},
    {PCAN_ERROR_INITIALIZE, "The channel is not initialized, or already initialized"},
    {PCAN_ERROR_ILLOPERATION, "The operation is not allowed in the channel's configuration"},
};

void append(std::string &text, const std::string &phrase) {
    if (!text.empty())
        text += "; ";
    text += phrase;
}

bool english(TPCANLanguage language) {
    // The low ten bits are the primary language, the rest the regional variant: 0x409 gives 0x09
    // and is accepted, 0x407 gives 0x07 and is not. Zero, the neutral language, also gets English.
    return language == 0x00 || (language & 0x3FF) == 0x09;
}

} // namespace

std::string statusText(TPCANStatus status, bool &known) {
    known = true;
    if (status == PCAN_ERROR_OK)
        return "No error";
    std::string text;
    TPCANStatus rest = status;
    // A field value missing from the table, such as 0xC00, stays in `rest` and ends up as
    // "Undefined error code 0xC00".
    if (const TPCANStatus handle = status & kHandleField) {
        for (const StatusPhrase &phrase : kHandleErrors)
            if (phrase.value == handle) {
                append(text, phrase.text);
                rest &= ~kHandleField;
            }
    }
    for (const StatusPhrase &phrase : kFlagErrors)
        if (rest & phrase.value) {
            append(text, phrase.text);
            rest &= ~phrase.value;
        }
    if (rest != 0) {
        char undefined[48];
        std::snprintf(undefined, sizeof undefined, "Undefined error code 0x%X", unsigned(rest));
        append(text, undefined);
        known = false;
    }
    return text;
}

// `buffer` must have room for PCAN_ERROR_TEXT_SIZE bytes.
TPCANStatus writeStatusText(TPCANStatus status, TPCANLanguage language, char *buffer) {
    if (!buffer)
        return PCAN_ERROR_ILLPARAMVAL;
    // Cleared before the language check, so a refused language leaves an empty string rather than
    // old content.
    buffer[0] = '\0';
    if (!english(language))
        return PCAN_ERROR_ILLPARAMVAL;
    bool known = false;
    const std::string text = statusText(status, known);
    // Many flags at once can make the text longer than the buffer; it is then cut, with one byte
    // kept for the terminator.
    const std::size_t length = text.size() < std::size_t(PCAN_ERROR_TEXT_SIZE - 1)
                                   ? text.size()
                                   : std::size_t(PCAN_ERROR_TEXT_SIZE - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    // With undefined bits the buffer still holds the text, including the hex remainder, although
    // the call returns an error.
    return known ? PCAN_ERROR_OK : PCAN_ERROR_ILLPARAMVAL;
}

} // namespace vbus
