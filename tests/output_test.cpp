// SPDX-License-Identifier: GPL-2.0-or-later
// The document's output buffer: decimal numbers as "%d" writes them, pieces
// copied into the free room or sent out when they do not fit, pieces larger
// than the whole array, streams of every buffering kind, and a failed write.
#include "text/output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs the writer on a buffer of the given size going to memory, and gives
// back what reached the stream after the last flush.
template <typename Writer> std::string captured(Writer writer, size_t bufferBytes = 1 << 16) {
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    std::vector<char> bytes(bufferBytes);
    OutputBuffer out;
    startOutput(out, bytes.data(), bytes.size(), stream);
    writer(out);
    EXPECT_TRUE(flushOutput(out));
    fclose(stream);
    std::string result(text, size);
    free(text);
    return result;
}

// The same onto a temporary file with the given stdio buffering, and gives back
// the file's bytes.
template <typename Writer>
std::string capturedInFile(int mode, size_t stdioBytes, size_t bufferBytes, Writer writer) {
    FILE* file = tmpfile();
    if (file == nullptr) return "<no tmpfile>";
    std::vector<char> stdio(stdioBytes);
    setvbuf(file, stdio.data(), mode, stdioBytes);
    std::vector<char> bytes(bufferBytes);
    OutputBuffer out;
    startOutput(out, bytes.data(), bytes.size(), file);
    writer(out);
    EXPECT_TRUE(flushOutput(out));
    rewind(file);
    std::string result;
    int c;
    while ((c = fgetc(file)) != EOF)
        result += static_cast<char>(c);
    fclose(file);
    return result;
}

std::string printed(int value) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%d", value);
    return buffer;
}

} // namespace

TEST(WriteDecimal, AsPrintfWritesIt) {
    const std::vector<int> values = {
        0,    1,     -1,     9,       10,      -10,         99,          18,         100,
        -100, 12345, -98765, INT_MAX, INT_MIN, INT_MIN + 1, INT_MAX - 1, 1000000000, -1000000000};
    for (int value : values)
        EXPECT_EQ(captured([&](OutputBuffer& out) { writeDecimal(out, value); }), printed(value))
            << value;
}

// Pieces of every kind, one after the other, come out in order, through a
// buffer that fills many times over.
TEST(Writers, KeepTheOrderOfThePieces) {
    for (size_t bufferBytes : {size_t{1}, size_t{7}, size_t{64}, size_t{1} << 16}) {
        std::string expected;
        std::string got = captured(
            [&](OutputBuffer& out) {
                for (int round = 0; round < 3000; ++round) {
                    writeLiteral(out, "<a>");
                    writeText(out, "text");
                    writeBytes(out, "bytes-not-this", 5);
                    writeChar(out, '|');
                    writeDecimal(out, round - 1500);
                    writeText(out, "");
                    writeBytes(out, "", 0);
                    writeLiteral(out, "\n");
                    expected += "<a>textbytes|" + printed(round - 1500) + "\n";
                }
            },
            bufferBytes);
        EXPECT_EQ(got, expected) << bufferBytes;
    }
}

// A piece longer than all the buffer and pieces that straddle its end.
TEST(Writers, PiecesLargerThanTheBuffer) {
    const std::string large(100000, 'x');
    const std::string middle(700, 'y');
    std::string expected;
    std::string got = capturedInFile(_IOFBF, 1024, 1024, [&](OutputBuffer& out) {
        for (int round = 0; round < 50; ++round) {
            writeBytes(out, middle.data(), middle.size());
            writeText(out, large.c_str());
            writeLiteral(out, "end\n");
            expected += middle + large + "end\n";
        }
    });
    EXPECT_EQ(got, expected);
}

// Whatever the stream's own buffering (line-buffered, unbuffered, fully
// buffered with a small buffer), every piece arrives whole and in order.
TEST(Writers, StreamsOfEveryBuffering) {
    for (int mode : {_IOLBF, _IONBF, _IOFBF}) {
        std::string expected;
        std::string got = capturedInFile(mode, 64, 100, [&](OutputBuffer& out) {
            for (int round = 0; round < 200; ++round) {
                writeLiteral(out, "\t<title lang=\"");
                writeText(out, "en");
                writeLiteral(out, "\">");
                writeDecimal(out, round);
                writeBytes(out, "a line\nand more", 15);
                expected += "\t<title lang=\"en\">" + printed(round) + "a line\nand more";
            }
            writeChar(out, '\n');
            expected += '\n';
        });
        EXPECT_EQ(got, expected) << mode;
    }
}

// The buffer holds what is written until it is full or flushed; a flush hands
// it all to the file at once.
TEST(Writers, AFlushHandsEverythingToTheFile) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    setvbuf(file, nullptr, _IONBF, 0);
    std::vector<char> bytes(64);
    OutputBuffer out;
    startOutput(out, bytes.data(), bytes.size(), file);
    writeLiteral(out, "first ");
    writeLiteral(out, "line\n");
    char read[32] = {};
    EXPECT_EQ(pread(fileno(file), read, sizeof read - 1, 0), 0);
    EXPECT_TRUE(flushOutput(out));
    ssize_t count = pread(fileno(file), read, sizeof read - 1, 0);
    fclose(file);
    EXPECT_EQ(count, 11);
    EXPECT_STREQ(read, "first line\n");
}

// A write that fails is remembered with its errno, and the flush at the end
// says so, though later writes still go to the stream.
TEST(Writers, AFailedWriteIsRemembered) {
    FILE* full = fopen("/dev/full", "w");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    setvbuf(full, nullptr, _IONBF, 0);
    std::vector<char> bytes(16);
    OutputBuffer out;
    startOutput(out, bytes.data(), bytes.size(), full);
    writeLiteral(out, "more than sixteen bytes of text");
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.error, ENOSPC);
    writeLiteral(out, "x");
    EXPECT_FALSE(flushOutput(out));
    EXPECT_EQ(out.error, ENOSPC);
    fclose(full);
}

// The written count grows by every byte handed to the stream: a flush of the
// buffer and a piece larger than the whole array, which goes out in pieces.
TEST(Writers, TheWrittenCountFollowsEveryByte) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    setvbuf(file, nullptr, _IONBF, 0);
    std::vector<char> bytes(64);
    std::atomic<uint64_t> count{0};
    OutputBuffer out;
    startOutput(out, bytes.data(), bytes.size(), file);
    out.writtenCount = &count;
    writeLiteral(out, "head\n");
    EXPECT_EQ(count.load(), 0u);
    std::string large(3 * outputPieceBytes + 17, 'x');
    writeBytes(out, large.data(), large.size());
    EXPECT_EQ(count.load(), 5 + large.size());
    writeLiteral(out, "tail\n");
    EXPECT_TRUE(flushOutput(out));
    EXPECT_EQ(count.load(), 10 + large.size());
    fseek(file, 0, SEEK_END);
    EXPECT_EQ(static_cast<uint64_t>(ftell(file)), count.load());
    fclose(file);
}
