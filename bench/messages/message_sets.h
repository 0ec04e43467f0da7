// SPDX-License-Identifier: MIT
//
// The data sets of the small-message benchmark: messages of the kinds that a
// device or a server sends one at a time, generated from a seed or taken
// from files of this machine, each set split into training and test
// messages.
#ifndef NIBPAK_BENCH_MESSAGE_SETS_H
#define NIBPAK_BENCH_MESSAGE_SETS_H

#include <stdint.h>

#include <string>
#include <vector>

using Message = std::string;

struct MessageSet {
    std::string name;
    std::vector<Message> train;
    std::vector<Message> test;
    std::string skipped; // why the set is empty, when it is
};

// The kinds of message, by name: "telemetry" (JSON records of sensor nodes),
// "syslog" (system log lines), "nmea" (batches of GPS sentences), "binary"
// (packed binary records), "commands" (small JSON commands), "dpkg" (lines of
// /var/log/dpkg.log), "changelog" (lines of the Debian changelogs under
// /usr/share/doc), and kinds kept out of every tuning of the trainer:
// "access" (web server access log lines), "metrics" (lines of a metrics
// protocol: name, tags, fields, time), "csv" (rows of a weather logger's CSV
// file), "topics" (publish-subscribe messages: topic, space, payload), "can"
// (CAN bus frames logged as text), "http" (request heads of devices) and
// "keyvalue" (key=value log lines of a web service).
const std::vector<std::string> &tuning_kinds();
const std::vector<std::string> &held_out_kinds();

// `n_train` and `n_test` messages of the kind, different for every seed.
// A kind read from files that are missing here, or too short, comes back with
// no messages and the reason in `skipped`.
MessageSet make_message_set(const std::string &kind, uint32_t seed, size_t n_train, size_t n_test);

#endif
