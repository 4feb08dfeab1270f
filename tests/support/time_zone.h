// The local time of the process (and of the programs it starts) in a time
// zone of the test's choosing for a scope, so that names made from local
// time can be compared whole.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class FixedTimeZone {
  public:
    explicit FixedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) before_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~FixedTimeZone() {
        if (before_) ::setenv("TZ", before_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    FixedTimeZone(const FixedTimeZone&) = delete;
    FixedTimeZone& operator=(const FixedTimeZone&) = delete;

  private:
    std::optional<std::string> before_;
};
