#pragma once
// The repository tests use the shared isolated test environment.
#include "../support/test_env.hpp"
