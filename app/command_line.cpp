/*
 * Answers the options that need no window by scanning the arguments in order; anything
 * unrecognised is passed over without a message.
 */
#include "app/command_line.h"

#include <cstring>

#ifndef QUORVEL_VERSION
#error "QUORVEL_VERSION must be defined by the build (the project's version)"
#endif

void printUsage(std::FILE* out)
{
    std::fputs("Usage: quorvel [FILE]\n"
               "       quorvel --help\n"
               "       quorvel --version\n"
               "\n"
               "Opens the Quorvel window and, when FILE is given, the recording in it\n"
               "(WAV, FLAC, Ogg Vorbis or Opus, AIFF or MP3).\n"
               "\n"
               "  -h, --help   print this usage and exit\n"
               "  --version    print the version and exit\n"
               "\n"
               "The toolkit's own options (for example --display=DISPLAY) are accepted too.\n",
               out);
}

bool answerWithoutWindow(int argc, char** argv, int& status)
{
    // Index 0 is the program name; a null entry ends the scan even if argc counts further.
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0)
            break;  // what follows is a file name, whatever it looks like
        // Whole-argument matches at any position before "--": "quorvel a.wav --help" prints the
        // usage, while "quorvel -- --help" returns false.
        if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            printUsage(stdout);
            status = 0;
            return true;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("quorvel %s\n", QUORVEL_VERSION);
            status = 0;
            return true;
        }
    }
    // status is not written on this path, so it means something only after true.
    return false;
}
