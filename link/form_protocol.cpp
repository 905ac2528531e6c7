// The protocol helpers as the form offers them.
#include "core/form1.h"
#include "link/protocol.h"

quint16 TForm1::ProtocolCrc(const char* data, int length)
{
    return protocol::protocolCrc(data, length);
}

QString TForm1::FilterReplyChar(char byte)
{
    return QString(protocol::filterReplyChar(byte));
}

QString TForm1::StripLeadingZeros(const QString& text)
{
    return protocol::stripLeadingZeros(text);
}
