// SPDX-License-Identifier: GPL-2.0-or-later
// The document's writers: decimal numbers as "%d" writes them, pieces copied
// into the buffer's free room or handed to stdio when they do not fit, and
// streams whose buffering leaves no room (line-buffered, unbuffered).
#include "text/output.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs the writer with stdout pointed at memory and gives back what it wrote.
template <typename Writer> std::string captured(Writer writer) {
    char* text = nullptr;
    size_t size = 0;
    FILE* saved = stdout;
    stdout = open_memstream(&text, &size);
    writer();
    fclose(stdout);
    stdout = saved;
    std::string result(text, size);
    free(text);
    return result;
}

// Runs the writer with stdout pointed at a temporary file with the given
// buffering and a buffer of the given size, and gives back the file's bytes.
template <typename Writer> std::string capturedInFile(int mode, size_t bufferBytes, Writer writer) {
    FILE* file = tmpfile();
    if (file == nullptr) return "<no tmpfile>";
    std::vector<char> buffer(bufferBytes);
    setvbuf(file, buffer.data(), mode, bufferBytes);
    FILE* saved = stdout;
    stdout = file;
    writer();
    stdout = saved;
    fflush(file);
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
        EXPECT_EQ(captured([&] { writeDecimal(value); }), printed(value)) << value;
}

// Pieces of every kind, one after the other and mixed with printf, come out
// in order; a memory stream grows as its buffer fills.
TEST(Writers, KeepTheOrderOfThePieces) {
    std::string expected;
    std::string got = captured([&] {
        for (int round = 0; round < 3000; ++round) {
            writeLiteral("<a>");
            writeText("text");
            writeBytes("bytes-not-this", 5);
            writeChar('|');
            writeDecimal(round - 1500);
            printf("[%d]", round);
            writeText("");
            writeBytes("", 0);
            writeLiteral("\n");
            expected += "<a>textbytes|" + printed(round - 1500) + "[" + printed(round) + "]\n";
        }
    });
    EXPECT_EQ(got, expected);
}

// A piece longer than all the buffer and pieces that straddle its end.
TEST(Writers, PiecesLargerThanTheBuffer) {
    const std::string large(100000, 'x');
    const std::string middle(700, 'y');
    std::string expected;
    std::string got = capturedInFile(_IOFBF, 1024, [&] {
        for (int round = 0; round < 50; ++round) {
            writeBytes(middle.data(), middle.size());
            writeText(large.c_str());
            writeLiteral("end\n");
            expected += middle + large + "end\n";
        }
    });
    EXPECT_EQ(got, expected);
}

// Line-buffered and unbuffered streams keep no free room for the copy (glibc
// holds it at zero or below): every piece goes through stdio and arrives whole
// and in order, and never lands past the stream's small buffer.
TEST(Writers, LineBufferedAndUnbufferedStreams) {
    for (int mode : {_IOLBF, _IONBF, _IOFBF}) {
        std::string expected;
        std::string got = capturedInFile(mode, 64, [&] {
            for (int round = 0; round < 200; ++round) {
                writeLiteral("\t<title lang=\"");
                writeText("en");
                writeLiteral("\">");
                writeDecimal(round);
                writeBytes("a line\nand more", 15);
                expected += "\t<title lang=\"en\">" + printed(round) + "a line\nand more";
            }
            writeChar('\n');
            expected += '\n';
        });
        EXPECT_EQ(got, expected) << mode;
    }
}

// A line-buffered stream still hands each finished line to the file at once.
TEST(Writers, LineBufferingStillFlushesAtTheNewline) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    setvbuf(file, nullptr, _IOLBF, 0);
    FILE* saved = stdout;
    stdout = file;
    writeLiteral("first ");
    writeText("line\n");
    stdout = saved;
    char read[32] = {};
    ssize_t count = pread(fileno(file), read, sizeof read - 1, 0);
    fclose(file);
    EXPECT_EQ(count, 11);
    EXPECT_STREQ(read, "first line\n");
}
