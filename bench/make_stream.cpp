// SPDX-License-Identifier: GPL-2.0-or-later
// nightjar_make_stream: writes a large, realistic EIT section stream for the
// benchmarks: services x days x events per day, each section sent N times.
#include "stream_model.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void usage(const char* name) {
    fprintf(stderr,
            "usage: %s [--tables=MIX] SERVICES DAYS EVENTS_PER_DAY REPEAT OUTPUT [SEED]\n"
            "  Writes the schedule of SERVICES services over DAYS days from today's midnight\n"
            "  (UTC), EVENTS_PER_DAY events a day each, every section sent REPEAT times in\n"
            "  carousel order. OUTPUT \"-\" is standard output. A summary goes to stderr.\n"
            "  --tables=service  every third service's texts behind 0x05 (the default)\n"
            "  --tables=text     each text's table at random: one in five behind 0x05,\n"
            "                    one in twenty behind 0x10 0x00 0x02\n"
            "  --tables=cycle    text after text through the default table, 0x05,\n"
            "                    0x10 0x00 0x02, 0x10 0x00 0x05, 0x01 and 0x03\n",
            name);
    exit(2);
}

bool parseCount(const char* text, uint32_t low, uint32_t high, uint32_t& value) {
    char* end = nullptr;
    errno = 0;
    unsigned long parsed = strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

// The --tables option, when it is the argument at index; gives whether it was.
bool takeTableMix(int argc, char** argv, int& index, TableMix& mix) {
    if (index >= argc || strncmp(argv[index], "--tables=", 9) != 0) return false;
    const char* value = argv[index] + 9;
    if (strcmp(value, "service") == 0)
        mix = TableMix::PerService;
    else if (strcmp(value, "text") == 0)
        mix = TableMix::PerText;
    else if (strcmp(value, "cycle") == 0)
        mix = TableMix::Cycling;
    else
        usage(argv[0]);
    index += 1;
    return true;
}

bool writeRounds(FILE* out, const ScheduleSections& schedule, uint32_t repeat) {
    for (uint32_t round = 0; round < repeat; ++round)
        for (const Bytes& section : schedule.sections)
            if (fwrite(section.data(), 1, section.size(), out) != section.size()) return false;
    return fflush(out) == 0;
}

// nightjar_make_stream --pairs colliding|random COUNT OUTPUT [SEED]: COUNT events,
// one to a section, whose (service_id, event_id) pairs either all fell on the
// first slots of a multiplicative hash with the fixed multiplier 0x9E3779B1,
// or are drawn at random.
int writePairStream(int argc, char** argv) {
    PairChoice choice = PairChoice::Random;
    uint32_t count = 0, seed = 20240601u;
    bool known = argc >= 5 && (strcmp(argv[2], "colliding") == 0 || strcmp(argv[2], "random") == 0);
    if (!known || argc > 6 || !parseCount(argv[3], 1, 1000000, count) ||
        (argc == 6 && !parseCount(argv[5], 0, 0xFFFFFFFFu, seed))) {
        fprintf(stderr, "usage: %s --pairs colliding|random COUNT OUTPUT [SEED]\n", argv[0]);
        return 2;
    }
    if (strcmp(argv[2], "colliding") == 0) choice = PairChoice::Colliding;
    ScheduleSections stream = buildPairStream(count, choice, todayMidnightUtc(), seed);
    bool toStdout = strcmp(argv[4], "-") == 0;
    FILE* out = toStdout ? stdout : fopen(argv[4], "wb");
    if (out == nullptr || !writeRounds(out, stream, 1) || (!toStdout && fclose(out) != 0)) {
        fprintf(stderr, "%s: error writing %s: %s\n", argv[0], argv[4], strerror(errno));
        return 1;
    }
    fprintf(stderr, "events=%llu sections=%zu unique_bytes=%llu total_bytes=%llu\n",
            static_cast<unsigned long long>(stream.events), stream.sections.size(),
            static_cast<unsigned long long>(stream.bytes),
            static_cast<unsigned long long>(stream.bytes));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "--pairs") == 0) return writePairStream(argc, argv);
    StreamShape shape;
    int first = 1;
    while (takeTableMix(argc, argv, first, shape.tableMix)) {
    }
    // The positional arguments, as if the options were not there.
    argv[first - 1] = argv[0];
    argv += first - 1;
    argc -= first - 1;
    if (argc != 6 && argc != 7) usage(argv[0]);
    if (!parseCount(argv[1], 1, 65535, shape.services) || !parseCount(argv[2], 1, 13, shape.days) ||
        !parseCount(argv[3], 1, 1440, shape.eventsPerDay) ||
        !parseCount(argv[4], 1, 100000, shape.repeat) ||
        (argc == 7 && !parseCount(argv[6], 0, 0xFFFFFFFFu, shape.seed)))
        usage(argv[0]);
    if (uint64_t{shape.days} * shape.eventsPerDay > maxEventsPerService) {
        fprintf(stderr,
                "%s: %u days of %u events is more than %u events for one service "
                "(event_id is 16 bits); use more services.\n",
                argv[0], shape.days, shape.eventsPerDay, maxEventsPerService);
        return 2;
    }
    if (uint64_t{shape.firstServiceId} + shape.services > 65536) {
        fprintf(stderr, "%s: too many services for 16-bit service ids.\n", argv[0]);
        return 2;
    }
    shape.firstStart = todayMidnightUtc();
    ScheduleSections schedule = buildSchedule(shape);

    bool toStdout = strcmp(argv[5], "-") == 0;
    FILE* out = toStdout ? stdout : fopen(argv[5], "wb");
    if (out == nullptr) {
        fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], argv[5], strerror(errno));
        return 1;
    }
    static char buffer[1 << 20];
    setvbuf(out, buffer, _IOFBF, sizeof buffer);
    if (!writeRounds(out, schedule, shape.repeat) || (!toStdout && fclose(out) != 0)) {
        fprintf(stderr, "%s: error writing %s: %s\n", argv[0], argv[5], strerror(errno));
        return 1;
    }
    fprintf(stderr, "events=%llu sections=%zu unique_bytes=%llu total_bytes=%llu\n",
            static_cast<unsigned long long>(schedule.events), schedule.sections.size(),
            static_cast<unsigned long long>(schedule.bytes),
            static_cast<unsigned long long>(schedule.bytes * shape.repeat));
    return 0;
}
