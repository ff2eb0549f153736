// SPDX-License-Identifier: GPL-2.0-or-later
// Runs xmllint over a document written to a temporary directory, beside a link
// to the XMLTV DTD so that its DOCTYPE resolves.
#include "helpers/xml_check.h"

#include "helpers/run_nightjar.h"

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

// Each check writes the document to a directory of its own, runs xmllint there through the shell
// and hands back the exit status with the messages. The two text functions change a document line
// by line to fit the DTD, and they rely on the exact tabs, quotes and line ends that the driver
// writes.
const char* const xmltvDtdPath = "/usr/share/xmltv/xmltv.dtd";

namespace {

XmlCheck runXmllint(const std::string& document, const std::string& options) {
    std::string dir = makeTempDir();
    std::string path = dir + "/guide.xml";
    writeFile(path, bytesOf(document));
    if (access(xmltvDtdPath, R_OK) == 0)
        std::filesystem::create_symlink(xmltvDtdPath, dir + "/xmltv.dtd");
    // Standard error is joined in because runShell captures standard output only, and xmllint's
    // complaints would be lost.
    std::string command = "xmllint --noout --nonet " + options + " '" + path + "' 2>&1";
    ShellResult run = runShell(command);
    XmlCheck result{run.status, run.out};
    std::filesystem::remove_all(dir);
    return result;
}

} // namespace

bool haveXmllint() {
    return system("xmllint --version > /dev/null 2>&1") == 0;
}

bool haveXmltvDtd() {
    return access(xmltvDtdPath, R_OK) == 0;
}

XmlCheck checkWellFormed(const std::string& document) {
    return runXmllint(document, "");
}

XmlCheck checkValidWithoutCrids(const std::string& document) {
    // --dtdvalid names the installed DTD by its path, so this check does not depend on the
    // document's DOCTYPE.
    return runXmllint(withoutCrids(document), std::string("--dtdvalid ") + xmltvDtdPath);
}

std::string withoutCrids(const std::string& document) {
    // The CRID text is escaped, so it holds no '<'.
    static const std::regex crid("\t<crid type='[^']*'>[^<]*</crid>\n");
    return std::regex_replace(document, crid, "");
}

std::string withRatingsLast(const std::string& document, int& moved) {
    const std::string ratingOpen = "\t<rating system=\"dvb\">\n";
    const std::string ratingClose = "\t</rating>\n";
    moved = 0;
    std::string result, ratings;
    bool ratingSeen = false, movedHere = false;
    size_t at = 0;
    while (at < document.size()) {
        size_t end = document.find('\n', at);
        end = end == std::string::npos ? document.size() : end + 1;
        std::string line = document.substr(at, end - at);
        if (line == ratingOpen) {
            size_t close = document.find(ratingClose, end);
            // With no closing line the block runs to the end of the document: end comes out as
            // document.size(), which also ends the loop.
            if (close == std::string::npos) close = document.size() - ratingClose.size();
            end = close + ratingClose.size();
            ratings += document.substr(at, end - at);
            ratingSeen = true;
        } else if (line.rfind("</programme>", 0) == 0) {
            // The held ratings go in just before the closing tag, in their old order, and are then
            // cleared so that none reaches the next programme.
            result += ratings + line;
            if (movedHere) moved += 1;
            ratings.clear();
            ratingSeen = movedHere = false;
        } else {
            // Only a subtitles line behind a rating marks the programme, and it counts once
            // however many such lines follow.
            if (ratingSeen && line.rfind("\t<subtitles", 0) == 0) movedHere = true;
            result += line;
        }
        at = end;
    }
    return result;
}
