// The program driver: command line, usage text, document frame and orderly end.
#pragma once

#include <cstdint>

int32_t parseCommandLine(int argc, char** argv);
[[noreturn]] void printUsage();
[[noreturn]] void finishOutput();
// Makes standard output fully buffered with a large buffer; called before any output.
void setUpOutputBuffers();
// Writes the three head lines of the document.
void writeDocumentHead();
