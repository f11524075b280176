#include "kit/telnet.h"

namespace {

// Where a command byte after IAC (not IAC itself) leads.
TelnetState AfterCommand(std::uint8_t b) {
  if (b >= kTelnetWill && b <= kTelnetDont)
    return TelnetState::Option;
  if (b == kTelnetSb)
    return TelnetState::Sub;
  return TelnetState::Data; // SE, NOP, AYT, GA, IP and the like: the command alone
}

} // namespace

std::size_t TelnetDecode(TelnetInRec &in, std::uint8_t *buf, std::size_t n) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = buf[i];
    switch (in.State) {
    case TelnetState::Cr:
      in.State = TelnetState::Data;
      if (b == '\n' || b == 0)
        break; // the rest of the Enter that was kept
      [[fallthrough]];
    case TelnetState::Data:
      if (b == kTelnetIac) {
        in.State = TelnetState::Iac;
      } else {
        buf[kept++] = b;
        if (b == '\r')
          in.State = TelnetState::Cr;
      }
      break;
    case TelnetState::Iac:
      if (b == kTelnetIac) {
        buf[kept++] = kTelnetIac;
        in.State = TelnetState::Data;
      } else {
        in.State = AfterCommand(b);
      }
      break;
    case TelnetState::Option:
      in.State = TelnetState::Data;
      break;
    case TelnetState::Sub:
      if (b == kTelnetIac)
        in.State = TelnetState::SubIac;
      break;
    case TelnetState::SubIac:
      // IAC IAC is a data byte of the subnegotiation, IAC SE its end; any
      // other command ends it too, so a client's slip cannot eat every key.
      in.State = b == kTelnetIac ? TelnetState::Sub : AfterCommand(b);
      break;
    }
  }
  return kept;
}

std::string TelnetEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  for (char c : bytes) {
    out.push_back(c);
    if (static_cast<std::uint8_t>(c) == kTelnetIac)
      out.push_back(c);
  }
  return out;
}
