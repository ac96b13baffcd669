#include "core/json.hpp"

namespace qm {

namespace {
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
}

std::string dump_compact(const json& value) { return value.dump(-1, ' ', false, kReplace); }
std::string dump_compact(const ordered_json& value) { return value.dump(-1, ' ', false, kReplace); }
std::string dump_pretty(const json& value) { return value.dump(2, ' ', false, kReplace); }
std::string dump_pretty(const ordered_json& value) { return value.dump(2, ' ', false, kReplace); }

}  // namespace qm
