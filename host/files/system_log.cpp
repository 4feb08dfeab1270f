/*
 * Each function opens the system's log, writes one entry and closes it again.
 */
#include "host/files/system_log.h"

#include "toolkit/files/run_error_log.h"

#include <syslog.h>

void LogRunErrorToSystem(const RunErrorReport& e) {
    openlog("qphapply", LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", RunErrorText(e).c_str());
    closelog();
}

void LogLineToSystem(const std::string& line) {
    openlog("qphapply", LOG_PID, LOG_USER);
    // Passed through "%s", a '%' in the line stays text.
    syslog(LOG_NOTICE, "%s", line.c_str());
    closelog();
}
