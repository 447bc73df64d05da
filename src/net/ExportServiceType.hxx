#pragma once
// The SSDP service type of a Korvel export server: the responder of the export answers searches
// for it, and the search for export servers asks for it and keeps only answers that name it.
#include <string_view>

namespace korvel::net {

inline constexpr std::string_view kExportServiceType = "urn:korvel-org:service:export:1";

}  // namespace korvel::net
