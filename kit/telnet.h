// The caller's telnet socket, handed over by the board (DOOR32.SYS comm type
// 2): what comes from the telnet client is turned into keys, and what the
// door sends is made safe for the telnet stream. The board has already
// negotiated the options with the client, so the door sends no negotiation
// of its own and answers none: a reply could undo what the board agreed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Telnet's command bytes.
constexpr std::uint8_t kTelnetIac = 255;
constexpr std::uint8_t kTelnetSb = 250; // subnegotiation begins
constexpr std::uint8_t kTelnetSe = 240; // subnegotiation ends
constexpr std::uint8_t kTelnetWill = 251;
constexpr std::uint8_t kTelnetWont = 252;
constexpr std::uint8_t kTelnetDo = 253;
constexpr std::uint8_t kTelnetDont = 254;

// Where the decoder stands between two reads of the socket.
enum class TelnetState : std::uint8_t {
  Data,   // plain bytes
  Cr,     // after a CR: an LF or NUL right behind it belongs to it
  Iac,    // after IAC
  Option, // after IAC WILL, WONT, DO or DONT: the option byte follows
  Sub,    // inside IAC SB ... IAC SE
  SubIac, // after IAC inside a subnegotiation
};

struct TelnetInRec {
  TelnetState State = TelnetState::Data;
};

/// Turns n bytes from the client into keys in place and returns how many are
/// kept: commands, option negotiations and subnegotiations are dropped,
/// IAC IAC is the key 255, and CR NUL or CR LF is one CR (Enter). A command
/// cut between two reads goes on in the next.
std::size_t TelnetDecode(TelnetInRec &in, std::uint8_t *buf, std::size_t n);

/// The door's bytes for the telnet stream: every byte 255 is sent twice.
std::string TelnetEncode(std::string_view bytes);
