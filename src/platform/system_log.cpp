/*
 * Opens, writes and closes the log for each message, whose view needs no terminating null byte.
 */
#include "platform/system_log.h"

#include <syslog.h>

bool Syslog::send(std::string_view message, bool failure) {
    ::openlog("tavix", LOG_PID, LOG_USER);
    ::syslog(LOG_USER | (failure ? LOG_ERR : LOG_INFO), "%.*s", static_cast<int>(message.size()),
             message.data());
    ::closelog();
    return true;
}
