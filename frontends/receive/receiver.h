// qphapply-receive's HTTP server (libmicrohttpd): a POST of one record is
// checked, stored in the records directory and answered 201 with its name,
// or refused with a 4xx or 5xx and a short JSON reason, nothing stored.
#pragma once

#include <string>
#include <vector>

struct ReceiveOptions {
    std::string records;               // --records DIR
    std::string listen;                // --listen ADDR:PORT ("": systemd's socket)
    std::string origin;                // --origin URL: the page's, the one let in by CORS
    int perHour = 3;                   // --per-hour N: records from one sender an hour
    long maxRecords = 10000;           // --max-records N: files the directory may hold
    std::vector<std::string> proxies;  // --proxy ADDR: whose X-Forwarded-For counts
    int connections = 2000;            // --connections N open at once
    int requestSeconds = 10;           // --timeout SECONDS: a request's most, from its connection on
};

// Serves on `listenFd` until SIGTERM or SIGINT; returns the exit code (0,
// or 1 when the server could not start, with a line on stderr).
int RunReceiver(const ReceiveOptions& o, int listenFd);
