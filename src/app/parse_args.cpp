#include "app/dispatch.hpp"

namespace qm::app {

json parse_args(std::string_view text) { return json::parse(text); }

}  // namespace qm::app
