#include "utils/result.h"

std::string_view errorName(Error e) noexcept {
  switch (e) {
#define MIRVEL_ERROR_NAME(name) \
  case Error::name:             \
    return #name;
    MIRVEL_ERRORS(MIRVEL_ERROR_NAME)
#undef MIRVEL_ERROR_NAME
  }
  return "Unknown";
}
