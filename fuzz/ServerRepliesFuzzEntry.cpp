/*
 * Splits one input into a reply type and a body, decodes them through the event table, and then
 * hands the same body to each parser below, whatever the type says. The parsed values are not
 * judged, since a parser may refuse a body; a fault shows as a crash or a sanitizer report.
 */
#include "ServerRepliesFuzzEntry.h"

#include "ServerEvents.h"
#include "ServerPackets.h"

namespace {

// Storing to a volatile keeps the compiler from dropping a parser result that would otherwise go
// unused.
template <typename T>
void Touch(const std::optional<T> &value)
{
    volatile bool sink = value.has_value();
    (void)sink;
}

} // namespace

int FuzzServerReplies(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // Low byte first: 0x24 0x00 gives 36, and 0x01 0x02 gives 513.
    const quint16 type = quint16(data[0] | data[1] << 8);
    // A view, not a copy: it borrows the fuzzer's buffer and is empty when size is 2.
    const QByteArrayView body(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    if (const auto out = ServerEvents::DecodeReply(type, body)) {
        // Touch what the link would hand on, so a bad slice shows under the sanitizers.
        volatile qsizetype sink = out->Text.size() + (out->Record ? out->Record->size() : 0) +
                                  (out->Kept ? out->Kept->size() : 0);
        (void)sink;
    }
    using namespace ServerPackets;
    Touch(ParseHelloReply(body));
    Touch(ParseTerminalLoginReply(body));
    Touch(ParseSessionKeyRequest(body));
    Touch(ParseUserInfoReply(body));
    Touch(ParseUserInfo(body));
    Touch(ParsePinCodeReply(body));
    Touch(ParseRegistrationReply(body));
    Touch(ParseUserLoginReply(body));
    Touch(ParseBillOrderReply(body));
    Touch(ParsePayOrderReply(body));
    Touch(ParsePayResultReply(body));
    Touch(ParseChargeReply(body));
    Touch(ParseSelfRegisterReply(body));
    Touch(ParsePinPayOutReply(body));
    Touch(ParseBalanceReply(body));
    Touch(ParseLogoutReply(body));
    Touch(ParseServerMessage(body));
    Touch(ParseIncassationAck(body));
    Touch(ParseBankBalance(body));
    volatile bool check = LinkCheckPasses(body);
    (void)check;
    return 0;
}
