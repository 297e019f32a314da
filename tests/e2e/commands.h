// Shell commands for the end-to-end tests that drive the console and other
// programs (a virtual display's tools, wine): run one and read its output
// line by line as it comes.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

inline bool HaveProgram(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string Quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

struct Session {
    std::string output;
    int status = -1;
};

// Runs a shell command, handing each line of its output to `onLine` as it
// arrives.
inline Session RunCommand(const std::string& command,
                          const std::function<void(const std::string&)>& onLine) {
    Session session;
    FILE* pipe = popen(command.c_str(), "r");
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        session.output += line;
        onLine(line);
    }
    session.status = pclose(pipe);
    return session;
}

// Writes the lines to a file of this process's own in the temporary folder.
inline std::filesystem::path WriteLines(const std::string& name,
                                        const std::vector<std::string>& lines) {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()) + ".txt");
    std::ofstream out(path);
    for (const std::string& line : lines)
        out << line << "\n";
    return path;
}

} // namespace e2e
