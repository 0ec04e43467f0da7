// SPDX-License-Identifier: MIT
//
// Generators of the benchmark's message sets. Each generated kind is a small
// simulation (nodes with slowly drifting readings, hosts with their daemons,
// a moving GPS receiver...) run for n_train + n_test messages: the first
// n_train train the dictionary, the later ones are the test, as a dictionary
// trained on yesterday's traffic serves today's. The kinds read from files
// draw their lines at random, without repetition, for both parts.
#include "message_sets.h"

#include <zlib.h>

#include <dirent.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using Rng = std::mt19937;

// The attribute has the compiler check the arguments of a call against its format string, as it
// does for printf.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer, so one call yields at most 1023 characters and vsnprintf drops the
// rest. The result is built from a C string and ends at the first zero byte, which is why
// binary_records() appends its bytes with push_back() instead.
std::string format(const char *fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Needs lo <= hi. The distribution is built anew for each call, so nothing but the engine carries
// state from one draw to the next.
uint32_t uniform(Rng &rng, uint32_t lo, uint32_t hi) { // lo..hi inclusive
    return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
}
// Unlike uniform(), the upper bound is excluded: the draw lies in [lo, hi).
double real(Rng &rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}
// The comparison is strict and the draw lies in [0, 1), so p = 0 gives false. A draw is taken
// whatever p is, so changing a probability does not by itself shift the random sequence; adding or
// removing a call does.
bool chance(Rng &rng, double p) {
    return real(rng, 0, 1) < p;
}
// v must not be empty, since size() - 1 would wrap and give an index far out of range. The result
// refers into v: where a caller passes a temporary vector, the reference holds only until the end
// of that full statement, so the value has to be used or copied there.
template <typename T> const T &pick(Rng &rng, const std::vector<T> &v) {
    return v[uniform(rng, 0, static_cast<uint32_t>(v.size() - 1))];
}
// One of the simulated things, to update: a node, a station, a sender...
template <typename T> T &pick_one(Rng &rng, std::vector<T> &v) {
    // The reference is mutable on purpose: what a generator changes through it stays in the
    // vector, and the next message of the same thing continues from there. As with pick(), v must
    // not be empty.
    return v[uniform(rng, 0, static_cast<uint32_t>(v.size() - 1))];
}
// A reading that drifts: a step of up to `step` either way, kept in [lo, hi].
double drift(Rng &rng, double x, double step, double lo, double hi) {
    // The step is added first and the sum clamped afterwards, so a reading at a limit stays there
    // until a step leads back inside. With x = 4.195, a step of +0.008 and hi = 4.2, the sum 4.203
    // becomes 4.2.
    return std::min(hi, std::max(lo, x + real(rng, -step, step)));
}

const char *const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Calendar fields of a Unix time (UTC).
struct Civil {
    // month runs from 1 to 12 and day from 1, so users of MONTHS index it with month - 1.
    int year, month, day, hour, minute, second;
};
// Works in years that begin on 1 March, which puts the leap day at the very end of a year, and
// converts back at the end. For t = 0: days = 719468, era = 4, doe = 135080, yoe = 369, doy = 306,
// mp = 10, which gives day 1, month 1 and year 369 + 1600 + 1 = 1970.
Civil civil(uint64_t t) {
    int64_t days = static_cast<int64_t>(t / 86400);
    const int secs = static_cast<int>(t % 86400);
    // Moves the origin from 1 January 1970 to 1 March of year 0, the start of a 400-year cycle.
    days += 719468;
    // The Gregorian calendar repeats every 400 years, or 146097 days. The plain division is enough
    // because t is unsigned and days therefore is not negative.
    const int64_t era = days / 146097;
    const int64_t doe = days - era * 146097;
    // Takes the leap days out of the day count before dividing by 365: one per 1460 days, less the
    // one missing in each century, and with the last day of the cycle kept in year 399.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months counted from March as 0. From March on, their lengths follow a pattern of 153 days
    // per five months, which this integer division inverts without a table.
    const int64_t mp = (5 * doy + 2) / 153;
    Civil c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2));
    c.hour = secs / 3600;
    c.minute = secs / 60 % 60;
    c.second = secs % 60;
    return c;
}

// JSON records of sensor nodes: a few dozen nodes, each with its readings
// drifting, its firmware, and now and then a status or a position.
std::vector<Message> telemetry(Rng &rng, size_t n) {
    struct Node {
        uint32_t id;
        // bat also decides the status word of a message, and rssi is held as a positive number
        // whose minus sign is in the format string.
        double temp, hum, pres, bat;
        int rssi;
        uint32_t seq;
        const char *fw;
        double lat, lon;
    };
    const std::vector<const char *> fws = {"1.4.2", "1.4.3", "1.5.0", "2.0.1"};
    std::vector<Node> nodes;
    // The values in a braced list are evaluated from left to right, so the order of the fields
    // fixes which draw goes to which. Ids are drawn independently and two nodes may share one.
    for (int i = 0; i < 40; i++)
        nodes.push_back({uniform(rng, 1000, 9999), real(rng, 15, 30), real(rng, 30, 70),
                         real(rng, 990, 1030), real(rng, 3.5, 4.2),
                         static_cast<int>(uniform(rng, 60, 100)), uniform(rng, 0, 50000),
                         pick(rng, fws), real(rng, 45, 50), real(rng, 1, 8)});
    uint64_t ts = 1767225600 + uniform(rng, 0, 86400 * 30);
    std::vector<Message> out;
    // One message is added per round, so the result has exactly n messages, and none for n = 0.
    // The other generators keep to this too, and make_message_set() relies on it when it splits
    // the result.
    while (out.size() < n) {
        Node &d = pick_one(rng, nodes);
        // One clock serves all nodes and advances by at least a second, so timestamps rise
        // strictly from message to message whichever node is picked.
        ts += uniform(rng, 1, 20);
        d.temp = drift(rng, d.temp, 0.3, -10, 45);
        d.hum = drift(rng, d.hum, 1.0, 5, 99);
        d.pres = drift(rng, d.pres, 0.4, 950, 1050);
        d.bat = drift(rng, d.bat, 0.01, 3.0, 4.2);
        // The cast drops the fraction: a drifted value of 82.9 is stored as 82, and the next step
        // starts from there.
        d.rssi = static_cast<int>(drift(rng, d.rssi, 3, 40, 120));
        d.seq++;
        // The object is put together in pieces. Those before the last end in a comma and the last
        // one closes the brace, so an optional member can be left out between them and the JSON
        // stays valid.
        std::string m = format("{\"device\":\"node-%04u\",\"ts\":%llu,\"seq\":%u,", d.id,
                               static_cast<unsigned long long>(ts), d.seq);
        m += format("\"temp\":%.2f,\"humidity\":%.1f,\"pressure\":%.2f,", d.temp, d.hum, d.pres);
        // ts starts at 1767225600 or later, so the unsigned subtraction cannot wrap. id * 37 gives
        // a node its own offset: for id 1000 and ts = 1767225700 the uptime is 225700 + 37000 =
        // 262700.
        m += format("\"battery\":%.2f,\"rssi\":-%d,\"uptime\":%llu,", d.bat, d.rssi,
                    static_cast<unsigned long long>(ts - 1767000000 + d.id * 37));
        m += format("\"light\":%u,", uniform(rng, 0, 1200));
        // The position moves only when it is sent, so successive positions of one node lie within
        // 0.001 degrees of each other however many messages come between them.
        if (chance(rng, 0.3)) {
            d.lat = drift(rng, d.lat, 0.001, -90, 90);
            d.lon = drift(rng, d.lon, 0.001, -180, 180);
            m += format("\"gps\":{\"lat\":%.5f,\"lon\":%.5f},", d.lat, d.lon);
        }
        // A low battery takes precedence over the random state. Nodes start at 3.5 or above, so
        // this status appears only after the battery has drifted down.
        const char *status = d.bat < 3.4 ? "low_battery" : chance(rng, 0.05) ? "degraded" : "ok";
        m += format("\"status\":\"%s\",\"fw\":\"%s\"}", status, d.fw);
        out.push_back(m);
    }
    return out;
}

// System log lines of a few hosts: sshd, cron, systemd, the kernel, a DHCP
// client and a mail server, each with its own phrases.
std::vector<Message> syslog_lines(Rng &rng, size_t n) {
    const std::vector<std::string> hosts = {"gw-01", "web-02", "web-03", "db-01", "edge-17"};
    const std::vector<std::string> users = {"root", "admin", "deploy", "alice", "bob", "backup"};
    const std::vector<std::string> units = {"apt-daily.service",
                                            "logrotate.service",
                                            "man-db.service",
                                            "fstrim.service",
                                            "systemd-tmpfiles-clean.service",
                                            "certbot.service"};
    uint64_t ts = 1767225600 + uniform(rng, 0, 86400 * 60);
    std::vector<Message> out;
    while (out.size() < n) {
        // The step may be 0, so neighbouring lines can carry the same second.
        ts += uniform(rng, 0, 40);
        const Civil c = civil(ts);
        const std::string &host = pick(rng, hosts);
        // The day is padded with a space rather than a zero, as in "Jan  1", the traditional
        // syslog form.
        const std::string head = format("%s %2d %02d:%02d:%02d %s ", MONTHS[c.month - 1], c.day,
                                        c.hour, c.minute, c.second, host.c_str());
        // The process number and the address are drawn before the kind of line is chosen, even for
        // lines that print neither.
        const uint32_t pid = uniform(rng, 300, 65000);
        const std::string ip =
            format("%u.%u.%u.%u", pick(rng, std::vector<uint32_t>{10, 192, 172}),
                   uniform(rng, 0, 255), uniform(rng, 0, 255), uniform(rng, 1, 254));
        std::string body;
        // Ten equally likely values with two labels on the first branch: accepted logins make up
        // two tenths of the lines and the other kinds a tenth each.
        switch (uniform(rng, 0, 9)) {
        case 0:
        case 1:
            body = format("sshd[%u]: Accepted publickey for %s from %s port %u ssh2: ED25519 "
                          "SHA256:%08x",
                          pid, pick(rng, users).c_str(), ip.c_str(), uniform(rng, 1024, 65535),
                          uniform(rng, 0, 0xFFFFFFFFu));
            break;
        case 2:
            body = format("sshd[%u]: Failed password for invalid user %s from %s port %u ssh2", pid,
                          pick(rng, users).c_str(), ip.c_str(), uniform(rng, 1024, 65535));
            break;
        case 3:
            body = format("CRON[%u]: pam_unix(cron:session): session opened for user %s(uid=%u) "
                          "by (uid=0)",
                          pid, pick(rng, users).c_str(), uniform(rng, 0, 1005));
            break;
        case 4:
            // The description is drawn independently of the unit. The temporary vector that pick()
            // refers into lives until the whole statement ends, so the pointer from c_str() is
            // still valid while format() runs.
            body = format(
                "systemd[1]: Started %s - %s.", pick(rng, units).c_str(),
                pick(rng, std::vector<std::string>{"Daily apt download activities",
                                                   "Rotate log files", "Discard unused blocks"})
                    .c_str());
            break;
        case 5:
            body = format("systemd[1]: %s: Deactivated successfully.", pick(rng, units).c_str());
            break;
        case 6:
            body = format("kernel: [%u.%06u] IN=eth0 OUT= SRC=%s DST=10.0.0.1 LEN=%u TTL=%u "
                          "PROTO=TCP DPT=%u",
                          uniform(rng, 1000, 999999), uniform(rng, 0, 999999), ip.c_str(),
                          uniform(rng, 40, 1500), uniform(rng, 30, 128),
                          pick(rng, std::vector<uint32_t>{22, 23, 80, 443, 3389, 8080}));
            break;
        case 7:
            body = format("dhclient[%u]: DHCPACK of %s from 10.0.0.1 (xid=0x%08x)", pid, ip.c_str(),
                          uniform(rng, 0, 0xFFFFFFFFu));
            break;
        case 8:
            body = format("postfix/smtpd[%u]: connect from unknown[%s]", pid, ip.c_str());
            break;
        default:
            // The queue id has 28 random bits, at most seven hexadecimal digits, so the padding to
            // nine makes it start with two zeros.
            body = format("postfix/qmgr[%u]: %09X: from=<%s@example.org>, size=%u, nrcpt=1 (queue "
                          "active)",
                          pid, uniform(rng, 0, 0xFFFFFFFu), pick(rng, users).c_str(),
                          uniform(rng, 300, 90000));
            break;
        }
        // The number in front is a syslog priority, facility times 8 plus severity; 191 = 23 * 8 +
        // 7 is the largest one. It is drawn without regard to the body.
        out.push_back(format("<%u>", uniform(rng, 0, 191)) + head + body);
    }
    return out;
}

// The NMEA checksum: xor of the bytes between '$' and '*'.
std::string nmea_sentence(const std::string &body) {
    // The body is passed without '$' and '*', which the checksum leaves out. For "GP" it is 0x47 ^
    // 0x50 = 0x17, so the sentence reads "$GP*17" and ends in CR LF.
    uint8_t x = 0;
    for (const char ch : body)
        x ^= static_cast<uint8_t>(ch);
    return "$" + body + format("*%02X\r\n", x);
}

// Writes degrees and minutes run together, then a comma and the hemisphere, so two NMEA fields
// come from one call. Latitude has two digits of degrees, longitude three: 48.5 gives
// "4830.0000,N" and -1.25 as a longitude "00115.0000,W". The sign shows only in the letter.
std::string nmea_angle(double deg, bool lat) {
    const double a = std::fabs(deg);
    const int whole = static_cast<int>(a);
    const double minutes = (a - whole) * 60;
    return format(lat ? "%02d%07.4f,%c" : "%03d%07.4f,%c", whole, minutes,
                  lat ? (deg < 0 ? 'S' : 'N') : (deg < 0 ? 'W' : 'E'));
}

// Batches of GPS sentences from a moving receiver: each second's fix,
// course, satellites in use and satellites in view.
std::vector<Message> nmea(Rng &rng, size_t n) {
    // The receiver's whole state lives in these variables and in sats, and carries over from one
    // batch to the next.
    double lat = real(rng, 40, 55), lon = real(rng, -5, 20);
    double speed = real(rng, 0, 60), course = real(rng, 0, 360), alt = real(rng, 20, 400);
    uint64_t ts = 1767225600 + uniform(rng, 0, 86400 * 60);
    struct Sat {
        int prn, elev, azim, snr;
    };
    std::vector<Sat> sats;
    for (int i = 0; i < 12; i++)
        sats.push_back(
            {static_cast<int>(uniform(rng, 1, 32)), static_cast<int>(uniform(rng, 5, 89)),
             static_cast<int>(uniform(rng, 0, 359)), static_cast<int>(uniform(rng, 15, 48))});
    std::vector<Message> out;
    while (out.size() < n) {
        ts += uniform(rng, 1, 5);
        const Civil c = civil(ts);
        speed = drift(rng, speed, 3, 0, 90);
        // Adding 360 before the remainder keeps the course from going negative, since fmod() takes
        // the sign of its first argument: 5 with a step of -10 becomes 355.
        course = std::fmod(course + real(rng, -10, 10) + 360, 360);
        // Course 0 points north and 90 east, hence the cosine for latitude and the sine for
        // longitude. The step depends on the speed alone, not on the seconds since the last batch:
        // at speed 60 it is at most 0.0006 degrees.
        lat += speed * std::cos(course * M_PI / 180) * 1e-5;
        lon += speed * std::sin(course * M_PI / 180) * 1e-5;
        alt = drift(rng, alt, 0.5, -10, 3000);
        for (Sat &s : sats) {
            s.snr = static_cast<int>(drift(rng, s.snr, 2, 10, 50));
            if (chance(rng, 0.05))
                s.azim = (s.azim + 1) % 360;
        }
        // How many of the twelve satellites are in use. The same number goes into the GGA sentence
        // and decides how many slots the GSA sentence fills, so the two agree within a batch.
        const int used = static_cast<int>(uniform(rng, 6, 12));
        const std::string time = format("%02d%02d%02d.00", c.hour, c.minute, c.second);
        const std::string date = format("%02d%02d%02d", c.day, c.month, c.year % 100);
        std::string m =
            nmea_sentence(format("GPGGA,%s,%s,%s,1,%02d,%.1f,%.1f,M,47.0,M,,", time.c_str(),
                                 nmea_angle(lat, true).c_str(), nmea_angle(lon, false).c_str(),
                                 used, real(rng, 0.6, 2.5), alt));
        // speed is held in km/h, while RMC reports knots: 1 knot is 1.852 km/h.
        m += nmea_sentence(format("GPRMC,%s,A,%s,%s,%.1f,%.1f,%s,,,A", time.c_str(),
                                  nmea_angle(lat, true).c_str(), nmea_angle(lon, false).c_str(),
                                  speed / 1.852, course, date.c_str()));
        std::string gsa = "GPGSA,A,3";
        // GSA has twelve satellite slots whatever the number in use. Unused ones stay empty but
        // keep their comma, so the three dilution values after them remain in their places: with
        // used = 6, six numbers are followed by six bare commas.
        for (int i = 0; i < 12; i++)
            gsa += i < used ? format(",%02d", sats[i].prn) : std::string(",");
        m += nmea_sentence(gsa + format(",%.1f,%.1f,%.1f", real(rng, 1, 3), real(rng, 0.6, 2.5),
                                        real(rng, 0.8, 2.5)));
        for (int part = 0; part < 2; part++) {
            std::string gsv = format("GPGSV,3,%d,12", part + 1);
            for (int i = part * 4; i < part * 4 + 4; i++)
                gsv += format(",%02d,%02d,%03d,%02d", sats[i].prn, sats[i].elev, sats[i].azim,
                              sats[i].snr);
            m += nmea_sentence(gsv);
        }
        out.push_back(m);
    }
    return out;
}

// Appends the lowest `bytes` bytes of v, least significant first, and drops higher ones: 0xA55A
// with 2 becomes 5A A5. `bytes` may be at most 8, as a larger shift of a 64-bit value is
// undefined.
void put_le(std::string *m, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++)
        m->push_back(static_cast<char>(v >> (8 * i)));
}

// Packed binary records, little-endian: a sync word, type and flags, the
// node's id, a timestamp, a sequence number, eight 16-bit readings that
// drift, two floats, battery and signal, a few event codes and a CRC-16.
std::vector<Message> binary_records(Rng &rng, size_t n) {
    struct Node {
        uint32_t id;
        // Sixteen bits, as in the record, so the count goes from 65535 back to 0.
        uint16_t seq;
        // Held wider than the 16 bits that are sent, so that a step can be added and clamped
        // before the value is narrowed.
        int32_t reading[8];
        float f[2];
        uint8_t battery;
    };
    std::vector<Node> nodes;
    for (int i = 0; i < 25; i++) {
        // The readings start as zeros and are filled by the loop below. Ids stay below 2^24, so
        // the top byte of the four-byte field is 0.
        Node d{uniform(rng, 0x10000, 0xFFFFFF),
               static_cast<uint16_t>(uniform(rng, 0, 60000)),
               {},
               {static_cast<float>(real(rng, -20, 40)), static_cast<float>(real(rng, 900, 1100))},
               static_cast<uint8_t>(uniform(rng, 150, 255))};
        // The draw is made signed before 2000 is taken off; in unsigned arithmetic, results below
        // zero would wrap. Readings start between -2000 and 2000.
        for (int32_t &r : d.reading)
            r = static_cast<int32_t>(uniform(rng, 0, 4000)) - 2000;
        nodes.push_back(d);
    }
    uint32_t ts = 1767225600 + uniform(rng, 0, 86400 * 30);
    std::vector<Message> out;
    while (out.size() < n) {
        Node &d = pick_one(rng, nodes);
        ts += uniform(rng, 1, 30);
        d.seq++;
        std::string m;
        put_le(&m, 0xA55A, 2);
        // The type belongs to the message, not to the node, and also sets the range of the number
        // of events below.
        const uint32_t type = uniform(rng, 1, 3);
        m.push_back(static_cast<char>(type));
        m.push_back(static_cast<char>(chance(rng, 0.9) ? 0 : uniform(rng, 1, 255)));
        put_le(&m, d.id, 4);
        put_le(&m, ts, 4);
        put_le(&m, d.seq, 2);
        for (int32_t &r : d.reading) {
            // The step runs from -30 to 30. The clamp keeps the value within 16 signed bits, so
            // the cast to uint16_t gives its two's complement: -2 becomes 0xFFFE and is stored as
            // FE FF.
            r = std::min(32000,
                         std::max(-32000, r + static_cast<int32_t>(uniform(rng, 0, 60)) - 30));
            put_le(&m, static_cast<uint16_t>(r), 2);
        }
        for (float &f : d.f) {
            f += static_cast<float>(real(rng, -0.2, 0.2));
            uint32_t bits;
            // memcpy() takes the bit pattern of the float without breaking the aliasing rules. It
            // relies on a float of four bytes.
            memcpy(&bits, &f, 4);
            put_le(&m, bits, 4);
        }
        // The test against 0 keeps the unsigned byte from wrapping to 255.
        if (chance(rng, 0.02) && d.battery > 0)
            d.battery--;
        m.push_back(static_cast<char>(d.battery));
        m.push_back(static_cast<char>(uniform(rng, 40, 110)));
        // The part before the events is 40 bytes and the CRC takes 2, so records run from 42 bytes
        // without events to 66 with twelve. No field holds the number of events; it follows from
        // the length alone.
        const uint32_t events = type == 3 ? uniform(rng, 2, 12) : uniform(rng, 0, 4);
        // Multiplying by 0x101 puts the same small number into both bytes, and 0x1000 is added to
        // the high one: 3 gives 0x1303, stored as 03 13.
        for (uint32_t i = 0; i < events; i++)
            put_le(&m, uniform(rng, 0, 15) * 0x101 + 0x1000, 2);
        // CRC-16 with polynomial 0x1021, starting value 0xFFFF and the highest bit first. It
        // covers the whole record so far, sync word included, so it has to be computed after the
        // last field is appended.
        uint16_t crc = 0xFFFF;
        for (const char ch : m) {
            crc ^= static_cast<uint8_t>(ch) << 8;
            // The top bit is tested before it is shifted out; when it was set, the polynomial is
            // folded in. The cast keeps the result to 16 bits.
            for (int b = 0; b < 8; b++)
                crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        put_le(&m, crc, 2);
        out.push_back(m);
    }
    return out;
}

// Small JSON commands to devices: set a value, read one, reboot, start an
// update, each with an id and a target.
std::vector<Message> commands(Rng &rng, size_t n) {
    const std::vector<std::string> targets = {"relay-1", "relay-2", "led",    "fan",
                                              "pump",    "valve-3", "heater", "display"};
    const std::vector<std::string> keys = {"state", "level", "mode", "interval", "threshold"};
    const std::vector<std::string> sources = {"app-android", "app-ios", "web", "scheduler",
                                              "rule-engine"};
    uint32_t id = uniform(rng, 1, 90000);
    std::vector<Message> out;
    while (out.size() < n) {
        // Steps of 1 to 3 make the ids rise strictly, with gaps.
        id += uniform(rng, 1, 3);
        const std::string &target = pick(rng, targets);
        // The opening brace and first member are common to every command, so the branches below
        // continue the object and close it.
        const std::string src = format("{\"src\":\"%s\",", pick(rng, sources).c_str());
        std::string m;
        // Two of the six values lead to "set", which makes it twice as frequent as any other
        // command.
        switch (uniform(rng, 0, 5)) {
        case 0:
        case 1:
            // Here the drawn key is itself the name of the JSON member that holds the value; "get"
            // below sends it as the value of "key".
            m = src + format("\"id\":%u,\"cmd\":\"set\",\"target\":\"%s\",\"%s\":%u}", id,
                             target.c_str(), pick(rng, keys).c_str(), uniform(rng, 0, 100));
            break;
        case 2:
            m = src + format("\"id\":%u,\"cmd\":\"get\",\"target\":\"%s\",\"key\":\"%s\"}", id,
                             target.c_str(), pick(rng, keys).c_str());
            break;
        case 3:
            m = src + format("\"id\":%u,\"cmd\":\"toggle\",\"target\":\"%s\"}", id, target.c_str());
            break;
        case 4:
            m = src + format("\"id\":%u,\"cmd\":\"reboot\",\"delay\":%u}", id, uniform(rng, 0, 60));
            break;
        default:
            m = src +
                format("\"id\":%u,\"cmd\":\"ota\",\"url\":\"/fw/%u.%u.%u.bin\",\"crc\":\"%08x\"}",
                       id, uniform(rng, 1, 3), uniform(rng, 0, 9), uniform(rng, 0, 20),
                       uniform(rng, 0, 0xFFFFFFFFu));
            break;
        }
        out.push_back(m);
    }
    return out;
}

// Web server access log lines of one site: clients, pages and assets, status
// codes, sizes, referrers and a handful of browsers.
std::vector<Message> access_lines(Rng &rng, size_t n) {
    const std::vector<std::string> paths = {"/",
                                            "/index.html",
                                            "/about",
                                            "/blog/",
                                            "/api/v1/items",
                                            "/api/v1/login",
                                            "/static/app.js",
                                            "/static/style.css",
                                            "/img/logo.png",
                                            "/favicon.ico"};
    const std::vector<std::string> agents = {
        "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0",
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/126.0 Safari/537.36",
        "curl/8.5.0", "Googlebot/2.1 (+http://www.google.com/bot.html)"};
    uint64_t ts = 1767225600 + uniform(rng, 0, 86400 * 60);
    std::vector<Message> out;
    while (out.size() < n) {
        ts += uniform(rng, 0, 5);
        const Civil c = civil(ts);
        const std::string &path = pick(rng, paths);
        // Besides the 85 in 100 that succeed, the status is one of four others with equal odds.
        // pick() refers into a temporary vector, and the value is copied here before that vector
        // goes away.
        const uint32_t status =
            chance(rng, 0.85) ? 200 : pick(rng, std::vector<uint32_t>{301, 304, 404, 500});
        // The query string is a temporary whose c_str() is passed on; it lives until the full
        // statement ends, so the pointer is valid while format() reads it. About one path in five
        // gets a query, whether it names a page or an asset.
        out.push_back(format(
            "%u.%u.%u.%u - - [%02d/%s/%d:%02d:%02d:%02d +0000] \"%s %s%s HTTP/1.1\" %u %u \"%s\" "
            "\"%s\"",
            uniform(rng, 1, 223), uniform(rng, 0, 255), uniform(rng, 0, 255), uniform(rng, 1, 254),
            c.day, MONTHS[c.month - 1], c.year, c.hour, c.minute, c.second,
            chance(rng, 0.8) ? "GET" : "POST", path.c_str(),
            chance(rng, 0.2) ? format("?page=%u", uniform(rng, 1, 40)).c_str() : "", status,
            uniform(rng, 0, 60000), chance(rng, 0.5) ? "-" : "https://example.com/",
            pick(rng, agents).c_str()));
    }
    return out;
}

// Lines of a metrics protocol: a measurement, its tags, its fields and a
// nanosecond timestamp.
std::vector<Message> metrics_lines(Rng &rng, size_t n) {
    const std::vector<std::string> hosts = {"server01", "server02", "edge-a", "edge-b"};
    // The time is in nanoseconds but moves in whole milliseconds, so its last six digits are 0.
    // The ull factor makes the product 64 bits wide; a million times a million does not fit in 32.
    uint64_t ts = 1767225600ull * 1000000000ull + uniform(rng, 0, 1000000) * 1000000ull;
    // One set of values for all hosts, so consecutive lines of different hosts continue the same
    // curve.
    double load = 0.5, mem = 40, temp = 45;
    std::vector<Message> out;
    while (out.size() < n) {
        ts += uniform(rng, 1, 10000) * 1000000ull;
        const std::string &host = pick(rng, hosts);
        load = drift(rng, load, 0.1, 0, 16);
        mem = drift(rng, mem, 0.5, 5, 99);
        temp = drift(rng, temp, 0.5, 20, 90);
        std::string m;
        switch (uniform(rng, 0, 3)) {
        case 0:
            // The three shares are drawn independently and need not add up to 100.
            m = format("cpu,host=%s,cpu=cpu%u usage_user=%.2f,usage_system=%.2f,usage_idle=%.2f",
                       host.c_str(), uniform(rng, 0, 7), real(rng, 0, 60), real(rng, 0, 20),
                       real(rng, 20, 100));
            break;
        case 1:
            m = format("mem,host=%s used_percent=%.3f,available=%ui", host.c_str(), mem,
                       uniform(rng, 100000, 9000000) * 1024);
            break;
        case 2:
            // load5 is derived from load1, within 20 percent of it, so the two fields move
            // together.
            m = format("system,host=%s load1=%.2f,load5=%.2f,n_cpus=8i", host.c_str(), load,
                       load * real(rng, 0.8, 1.2));
            break;
        default:
            m = format("sensors,host=%s,chip=coretemp-isa-0000 temp_input=%.1f", host.c_str(),
                       temp);
            break;
        }
        out.push_back(m + format(" %llu", static_cast<unsigned long long>(ts)));
    }
    return out;
}

// Rows of a CSV file that a logger appends one at a time: an ISO time, the
// station, readings that drift, and a status word.
std::vector<Message> csv_rows(Rng &rng, size_t n) {
    struct Station {
        std::string name;
        double temp, hum, pres, wind, volt;
    };
    std::vector<Station> stations;
    // Names come from 60 possible numbers, so two stations can share a name while drifting
    // separately.
    for (int i = 0; i < 12; i++)
        stations.push_back({format("ws-%02u", uniform(rng, 1, 60)), real(rng, -5, 30),
                            real(rng, 20, 95), real(rng, 980, 1035), real(rng, 0, 12),
                            real(rng, 11.8, 13.8)});
    uint64_t ts = 1767225600 + uniform(rng, 0, 86400 * 90);
    std::vector<Message> out;
    while (out.size() < n) {
        Station &st = pick_one(rng, stations);
        ts += uniform(rng, 1, 15);
        const Civil c = civil(ts);
        st.temp = drift(rng, st.temp, 0.2, -30, 45);
        st.hum = drift(rng, st.hum, 0.8, 5, 100);
        st.pres = drift(rng, st.pres, 0.3, 950, 1050);
        st.wind = drift(rng, st.wind, 1.0, 0, 40);
        st.volt = drift(rng, st.volt, 0.02, 11, 14.4);
        // The voltage starts between 11.8 and 13.8, so a station may report a low battery from its
        // first row. That state hides a sensor error, which is drawn only when the voltage is 12.0
        // or more.
        const char *status = st.volt < 12.0 ? "LOWBAT" : chance(rng, 0.03) ? "SENSOR_ERR" : "OK";
        // The wind direction is drawn afresh for each row, unlike the other readings, which drift.
        out.push_back(format("%04d-%02d-%02dT%02d:%02d:%02dZ,%s,%.2f,%.1f,%.2f,%.1f,%u,%.2f,%s",
                             c.year, c.month, c.day, c.hour, c.minute, c.second, st.name.c_str(),
                             st.temp, st.hum, st.pres, st.wind, uniform(rng, 0, 359), st.volt,
                             status));
    }
    return out;
}

// Messages of a publish-subscribe broker: a topic of site, area and device,
// a space, then the payload (a JSON object, a bare number or a state word).
std::vector<Message> topic_messages(Rng &rng, size_t n) {
    const std::vector<std::string> sites = {"plant-a", "plant-b", "warehouse-3"};
    const std::vector<std::string> areas = {"line-1", "line-2", "packing", "cold-room", "dock"};
    const std::vector<std::string> kinds = {"motor", "press", "conveyor", "chiller", "door"};
    struct Device {
        std::string topic;
        double temp, current;
        uint32_t cycles;
        bool on;
    };
    std::vector<Device> devices;
    for (int i = 0; i < 30; i++)
        devices.push_back(
            {format("%s/%s/%s-%02u", pick(rng, sites).c_str(), pick(rng, areas).c_str(),
                    pick(rng, kinds).c_str(), uniform(rng, 1, 24)),
             real(rng, 20, 70), real(rng, 0.5, 30), uniform(rng, 0, 900000), chance(rng, 0.8)});
    uint64_t ts = 1767225600 + uniform(rng, 0, 86400 * 30);
    std::vector<Message> out;
    while (out.size() < n) {
        Device &d = pick_one(rng, devices);
        ts += uniform(rng, 0, 4);
        d.temp = drift(rng, d.temp, 0.4, -20, 120);
        d.current = drift(rng, d.current, 0.3, 0, 60);
        // Half of the messages are telemetry objects, and the other three kinds share the rest
        // equally. The readings drift above for every kind, so a gap in telemetry shows as a
        // larger change.
        switch (uniform(rng, 0, 5)) {
        case 0:
        case 1:
        case 2:
            // The counter advances only when it is sent, and it does not go backwards.
            d.cycles += uniform(rng, 0, 40);
            out.push_back(format("%s/telemetry {\"ts\":%llu,\"temp\":%.1f,\"current\":%.2f,"
                                 "\"cycles\":%u,\"state\":\"%s\"}",
                                 d.topic.c_str(), static_cast<unsigned long long>(ts), d.temp,
                                 d.current, d.cycles, d.on ? "running" : "idle"));
            break;
        case 3:
            out.push_back(format("%s/temperature %.1f", d.topic.c_str(), d.temp));
            break;
        case 4:
            // The switch comes before the message, so the word sent is the new state. Telemetry of
            // the same device then reports "running" or "idle" to match.
            if (chance(rng, 0.2))
                d.on = !d.on;
            out.push_back(format("%s/state %s", d.topic.c_str(), d.on ? "ON" : "OFF"));
            break;
        default:
            out.push_back(format("%s/alarm {\"ts\":%llu,\"code\":\"E%03u\",\"severity\":%u,"
                                 "\"ack\":false}",
                                 d.topic.c_str(), static_cast<unsigned long long>(ts),
                                 uniform(rng, 100, 140), uniform(rng, 1, 4)));
            break;
        }
    }
    return out;
}

// A bus log of CAN frames as text, one frame a line: the time, the
// interface, the identifier and the data bytes in hexadecimal, from a few
// periodic senders whose signals change slowly.
std::vector<Message> can_frames(Rng &rng, size_t n) {
    struct Sender {
        uint32_t id;
        bool extended;
        // Number of data bytes in use, 2 to 8. The lower limit matters: the loop below writes
        // data[1] and data[len - 1] without a check.
        uint32_t len;
        uint8_t data[8];
    };
    std::vector<Sender> senders;
    for (int i = 0; i < 20; i++) {
        const bool ext = chance(rng, 0.5);
        // Extended identifiers lie between 0x18000000 and 0x18FFFFFF and fit in 29 bits; standard
        // ones go up to 0x7FF, the largest of 11 bits.
        Sender s{ext ? 0x18000000u | uniform(rng, 0, 0xFFFFFF) : uniform(rng, 0x080, 0x7FF),
                 ext,
                 chance(rng, 0.7) ? 8u : uniform(rng, 2, 7),
                 {}};
        // About three bytes in ten start as 0xFF, and the others are random. All eight are filled,
        // though a shorter sender prints only its first len.
        for (uint8_t &b : s.data)
            b = static_cast<uint8_t>(chance(rng, 0.3) ? 0xFF : uniform(rng, 0, 255));
        senders.push_back(s);
    }
    uint64_t us = (1767225600ull + uniform(rng, 0, 86400 * 30)) * 1000000ull;
    std::vector<Message> out;
    while (out.size() < n) {
        Sender &s = pick_one(rng, senders);
        us += uniform(rng, 100, 20000);
        // A counter in the last byte, one slowly changing signal, the rest fixed.
        s.data[s.len - 1] = static_cast<uint8_t>(s.data[s.len - 1] + 1);
        // A step of -2 to 2, taken modulo 256 by the cast, so 0 can go to 254. For a sender with
        // len = 2 this is the same byte as the counter.
        if (chance(rng, 0.4))
            s.data[1] = static_cast<uint8_t>(s.data[1] + uniform(rng, 0, 4) - 2);
        // Seconds and a remainder padded to six digits: us = 1500000 gives "(1.500000)". The
        // interface follows from the identifier, so a sender stays on one bus.
        std::string m =
            format("(%llu.%06llu) %s ", static_cast<unsigned long long>(us / 1000000),
                   static_cast<unsigned long long>(us % 1000000), s.id % 3 == 0 ? "can1" : "can0");
        // The width tells the two identifier forms apart in the text: eight hexadecimal digits for
        // extended, three for standard.
        m += s.extended ? format("%08X#", s.id) : format("%03X#", s.id);
        for (uint32_t i = 0; i < s.len; i++)
            m += format("%02X", s.data[i]);
        out.push_back(m);
    }
    return out;
}

// HTTP requests of devices to their server: the request line and a few
// headers, each message a whole request head.
std::vector<Message> http_requests(Rng &rng, size_t n) {
    const std::vector<std::string> agents = {"sensor-fw/2.3.1", "sensor-fw/2.4.0", "gateway/1.9.7",
                                             "okhttp/4.12.0", "python-requests/2.31.0"};
    const std::vector<std::string> hosts = {"api.example.net", "ingest.example.net"};
    std::vector<Message> out;
    while (out.size() < n) {
        // The requests keep no state between messages; the device number is a fresh draw from 201
        // values.
        const uint32_t device = uniform(rng, 1000, 1200);
        std::string m;
        switch (uniform(rng, 0, 3)) {
        case 0:
        case 1:
            // The length is a drawn number: the message is the head alone and no body follows it.
            m = format("POST /v2/devices/%u/readings HTTP/1.1\r\nHost: %s\r\nUser-Agent: %s\r\n"
                       "Content-Type: application/json\r\nContent-Length: %u\r\n",
                       device, pick(rng, hosts).c_str(), pick(rng, agents).c_str(),
                       uniform(rng, 60, 900));
            break;
        case 2:
            m = format("GET /v2/devices/%u/config?since=%u HTTP/1.1\r\nHost: %s\r\nUser-Agent: "
                       "%s\r\nAccept: application/json\r\n",
                       device, uniform(rng, 1, 500), pick(rng, hosts).c_str(),
                       pick(rng, agents).c_str());
            break;
        default:
            m = format("PUT /v2/devices/%u/status HTTP/1.1\r\nHost: %s\r\nUser-Agent: %s\r\n"
                       "Content-Type: application/json\r\nContent-Length: %u\r\n",
                       device, pick(rng, hosts).c_str(), pick(rng, agents).c_str(),
                       uniform(rng, 20, 120));
            break;
        }
        // Each branch above ends its last header with CR LF, so this header can be added or left
        // out without touching its neighbours.
        if (chance(rng, 0.7))
            m += format("Authorization: Bearer %08x%08x\r\n", uniform(rng, 0, 0xFFFFFFFFu),
                        uniform(rng, 0, 0xFFFFFFFFu));
        // The second CR LF makes the empty line that ends a request head.
        out.push_back(m + "Connection: keep-alive\r\n\r\n");
    }
    return out;
}

// Log lines of key=value pairs from a web service: time, level, message,
// and the fields of the request it handled.
std::vector<Message> keyvalue_lines(Rng &rng, size_t n) {
    const std::vector<std::string> paths = {"/v1/users", "/v1/orders", "/v1/orders/search",
                                            "/v1/items", "/healthz",   "/v1/login"};
    const std::vector<std::string> services = {"api", "billing", "auth"};
    // Counted in milliseconds. civil() wants seconds, so ms / 1000 goes there and ms % 1000 is
    // printed as the fraction.
    uint64_t ms = (1767225600ull + uniform(rng, 0, 86400 * 30)) * 1000ull;
    std::vector<Message> out;
    while (out.size() < n) {
        ms += uniform(rng, 1, 3000);
        const Civil c = civil(ms / 1000);
        const std::string time =
            format("%04d-%02d-%02dT%02d:%02d:%02d.%03lluZ", c.year, c.month, c.day, c.hour,
                   c.minute, c.second, static_cast<unsigned long long>(ms % 1000));
        const std::string &svc = pick(rng, services);
        std::string m;
        if (chance(rng, 0.85)) {
            // Only 500 reaches the test for the "error" level below; 400 and 404 are logged as
            // "info".
            const uint32_t status =
                chance(rng, 0.9) ? 200 : pick(rng, std::vector<uint32_t>{201, 400, 404, 500});
            m = format("time=%s level=%s service=%s msg=\"request handled\" method=%s path=%s "
                       "status=%u duration_ms=%.1f request_id=%08x",
                       time.c_str(), status >= 500 ? "error" : "info", svc.c_str(),
                       chance(rng, 0.7) ? "GET" : "POST", pick(rng, paths).c_str(), status,
                       real(rng, 0.3, 250), uniform(rng, 0, 0xFFFFFFFFu));
        } else {
            m = format("time=%s level=warn service=%s msg=\"slow query\" table=%s rows=%u "
                       "duration_ms=%.1f",
                       time.c_str(), svc.c_str(),
                       pick(rng, std::vector<std::string>{"users", "orders", "items"}).c_str(),
                       uniform(rng, 1, 50000), real(rng, 200, 5000));
        }
        out.push_back(m);
    }
    return out;
}

// The lines of a text, without their ends; empty lines left out.
void split_lines(const std::string &text, std::vector<Message> *lines) {
    // Lines are appended to what *lines already holds, which lets the callers collect several
    // files in one vector. "a\n\nb" adds "a" and "b".
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline still counts.
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines->push_back(text.substr(start, end - start));
        // Steps over the newline. After the last line start may be size() + 1, which ends the loop
        // as well.
        start = end + 1;
    }
}

// Returns an empty string when the file cannot be opened, so changelog_lines() can try paths that
// may not exist.
std::string read_gz(const std::string &path) {
    std::string text;
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr)
        return text;
    char buf[65536];
    int n;
    // gzread() returns 0 at the end and -1 on an error, hence the signed n. Either one ends the
    // loop, and the text read so far is kept.
    while ((n = gzread(f, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    gzclose(f);
    return text;
}

std::vector<Message> dpkg_lines() {
    std::vector<Message> lines;
    for (const char *name : {"/var/log/dpkg.log", "/var/log/dpkg.log.1"}) {
        FILE *f = fopen(name, "rb");
        // A missing or unreadable log is skipped. With neither there the result is empty, and
        // make_message_set() reports the kind as skipped.
        if (f == nullptr)
            continue;
        std::string text;
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        fclose(f);
        split_lines(text, &lines);
    }
    return lines;
}

std::vector<Message> changelog_lines() {
    std::vector<std::string> files;
    // If the directory cannot be opened, files stays empty and so does the result.
    if (DIR *dir = opendir("/usr/share/doc")) {
        while (const dirent *e = readdir(dir)) {
            // Leaves out "." and ".." along with hidden entries. Whether the entry has a changelog
            // is not tested here; read_gz() yields nothing for those without.
            if (e->d_name[0] != '.')
                files.push_back(std::string("/usr/share/doc/") + e->d_name +
                                "/changelog.Debian.gz");
        }
        closedir(dir);
    }
    // readdir() gives the entries in no defined order. Sorting them makes the lines come in the
    // same order on each run, so a given seed draws the same ones as long as the files are
    // unchanged.
    std::sort(files.begin(), files.end());
    std::vector<Message> lines;
    for (const std::string &f : files)
        split_lines(read_gz(f), &lines);
    return lines;
}

} // namespace

// The names must match those that make_message_set() knows, either in its table or as the two
// kinds read from files. The list is built on the first call and lives until the program ends, so
// the reference may be kept.
const std::vector<std::string> &tuning_kinds() {
    static const std::vector<std::string> k = {"telemetry", "syslog", "nmea",     "binary",
                                               "commands",  "dpkg",   "changelog"};
    return k;
}

// Shares no kind with tuning_kinds(), so results on these kinds come from data that the tuning
// list does not contain. The same rule on names holds.
const std::vector<std::string> &held_out_kinds() {
    static const std::vector<std::string> k = {"access", "metrics", "csv",     "topics",
                                               "can",    "http",    "keyvalue"};
    return k;
}

// Returns n_train and n_test messages, or a set with the reason in `skipped` and no messages
// filled in. Generated kinds depend only on the arguments and the standard library, whose
// distributions may differ between implementations; the two kinds read from files also depend on
// the machine's logs and packages.
MessageSet make_message_set(const std::string &kind, uint32_t seed, size_t n_train, size_t n_test) {
    MessageSet set;
    set.name = kind;
    // Each kind has a stream of seeds of its own.
    uint32_t kind_hash = 2166136261u; // FNV-1a of the name: the same on every machine
    // The cast makes the hash the same whether char is signed or not, and the product wraps modulo
    // 2^32 as FNV-1a intends.
    for (const char ch : kind)
        kind_hash = (kind_hash ^ static_cast<uint8_t>(ch)) * 16777619u;
    std::seed_seq seq{seed, kind_hash};
    Rng rng(seq);
    const size_t n = n_train + n_test;
    std::vector<Message> all;
    if (kind == "dpkg" || kind == "changelog") {
        all = kind == "dpkg" ? dpkg_lines() : changelog_lines();
        // Checked before the shuffle, which needs at least n lines to draw from: with i < n <=
        // size() its upper bound, size() - 1 - i, cannot go below zero.
        if (all.size() < n) {
            set.skipped = kind == "dpkg" ? "fewer lines in /var/log/dpkg.log than needed"
                                         : "fewer changelog lines in /usr/share/doc than needed";
            return set;
        }
        // Lines drawn at random, without repetition (a partial shuffle).
        for (size_t i = 0; i < n; i++)
            std::swap(all[i], all[i + uniform(rng, 0, static_cast<uint32_t>(all.size() - 1 - i))]);
        // The swaps have moved the drawn lines to the first n places; the rest are dropped so that
        // the split below takes in nothing else.
        all.resize(n);
    } else {
        struct generator {
            const char *kind;
            std::vector<Message> (*make)(Rng &, size_t);
        };
        // To add a generated kind, write a function that returns exactly n messages and give it a
        // line here; its name also has to go into one of the two lists above to be found through
        // them.
        static const generator generators[] = {
            {"telemetry", telemetry},   {"syslog", syslog_lines}, {"nmea", nmea},
            {"binary", binary_records}, {"commands", commands},   {"access", access_lines},
            {"metrics", metrics_lines}, {"csv", csv_rows},        {"topics", topic_messages},
            {"can", can_frames},        {"http", http_requests},  {"keyvalue", keyvalue_lines},
        };
        for (const generator &g : generators) {
            if (kind == g.kind)
                all = g.make(rng, n);
        }
    }
    // An unknown name matches no line of the table and leaves `all` empty. With n = 0 an empty
    // result is what was asked for, so it is not reported.
    if (all.empty() && n > 0) {
        set.skipped = "no such kind";
        return set;
    }
    // The first n_train messages train and the rest test, so no element lands in both parts.
    // Generated messages are in the order of the simulation, which puts the test after the
    // training.
    set.train.assign(all.begin(), all.begin() + static_cast<long>(n_train));
    set.test.assign(all.begin() + static_cast<long>(n_train), all.end());
    return set;
}
