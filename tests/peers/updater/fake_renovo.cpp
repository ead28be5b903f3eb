// A stand-in for the update program: records its arguments and what came on
// its standard input beside itself ("<program>.record"), one line each:
// "ARG <n> [<text>]" and "STDIN [<text>]", then "END".
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    std::string input;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;)
        input.append(buf, n);
    const std::string record = std::string(argv[0]) + ".record";
    const std::string partial = record + ".part";
    {
        std::ofstream out(partial, std::ios::binary);
        for (int i = 1; i < argc; ++i)
            out << "ARG " << i << " [" << argv[i] << "]\n";
        out << "STDIN [" << input << "]\nEND\n";
    }
    return std::rename(partial.c_str(), record.c_str()) == 0 ? 0 : 1;
}
