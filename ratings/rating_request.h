// What the rating client sends and where: the vote's request text and its Base64 form, the
// address of the rating service (a setting the user can edit), and the day number of the daily
// download. No system calls: the ANSI conversion and the clock are the caller's.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ratings/ratings_parse.h"

namespace pv::ratings {

// The request text of a vote, lines separated by CR LF: "&*uniqueid=", "&*ID=", "&*Rating=" and,
// for plug-ins, "&*Browser=". Line breaks inside the identifiers are dropped, so a name cannot
// add fields of its own.
std::u16string VoteRequestText(std::u16string_view machineId, std::u16string_view id, int rating,
                               RatingKind kind, int browser);

// Standard Base64 with "=" padding.
std::string Base64(std::string_view bytes);

// The rating service's address: "http://" or "https://", a host, an optional port and an optional
// base path (without a trailing "/"). Refused: other schemes, an empty or odd host, user
// information, a query or fragment, a port outside 1..65535, blanks or control characters.
struct ServiceAddress {
    bool https = false;
    std::u16string host;
    uint16_t port = 0;        // the scheme's port when none is given
    std::u16string basePath;  // "" or "/a/b"
};
std::optional<ServiceAddress> ParseServiceAddress(std::u16string_view text);

// The service paths of a kind: the export of the ratings file and the vote.
std::u16string ExportPath(RatingKind kind);
std::u16string VotePath(RatingKind kind);

// The day number of a date: days counted from 1 January of the year 1, that day being 1.
int32_t DayNumber(int year, int month, int day);

}  // namespace pv::ratings
