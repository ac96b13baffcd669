#include "mcp/manager.hpp"
