// quorvel-export: the window's analysis on the command line, for any
// recording libsndfile reads. Subcommands info, spectra, spectrogram and
// convert (cmd_*.cpp); see --help. Exit statuses in cli/cli_common.h.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "signal/nearest_name.h"

#ifndef QUORVEL_VERSION
// Must be a string literal, because it is joined to "quorvel-export " by placing the two side by
// side.
#define QUORVEL_VERSION "0"
#endif

using namespace qexport;

namespace {

const char* const kFooter =
    "Input: any file libsndfile reads (WAV of every layout, FLAC, Ogg Vorbis/Opus, AIFF, MP3, "
    "...).\n"
    "The first channel is analysed, as 16-bit samples: integer sources of 16 bits or fewer "
    "exactly,\n"
    "wider or float sources scaled by 32768, rounded half away from zero and clipped.\n"
    "\n"
    "Exit status: 0 success; 1 usage error; 2 unreadable input or wrong parameter;\n"
    "3 an output could not be written; 130 interrupted (Ctrl+C, SIGTERM, SIGHUP).\n"
    "Outputs appear only when complete.";

// The first word that is not an option, when it names no subcommand: the
// message with the nearest subcommand, or "".
std::string unknownSubcommand(int argc, char** argv, const CLI::App& app)
{
    // A leading dash means an option such as --version, which is left to CLI11, as is an empty
    // command line.
    if (argc < 2 || argv[1][0] == '-')
        return "";
    const std::string word = argv[1];
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands({}))
        names.push_back(sub->get_name());
    for (const std::string& n : names)
        if (n == word)
            return "";
    // The suggestion is left out when nearestName returns an empty string.
    const std::string near = quorvel::nearestName(word, names);
    return "unknown subcommand \"" + word + "\"" +
           (near.empty() ? "" : "; did you mean \"" + near + "\"?");
}

}  // namespace

// Registers the commands, parses, and runs the one chosen. The command objects live here because
// the parser writes into their members and run reads them afterwards.
int main(int argc, char** argv)
{
    CLI::App app{
        "quorvel-export: the SSFT, plain and Hamming spectra of any recording as CSV,\n"
        "PNG, NPY and JSON files, computed as the Quorvel window computes them.",
        "quorvel-export"};
    app.footer(kFooter);
    app.formatter(std::make_shared<CLI::Formatter>());
    app.get_formatter()->column_width(24);
    app.set_version_flag("--version", "quorvel-export " QUORVEL_VERSION);
    // Exactly one subcommand must be given, which is what lets the last line run convert without
    // testing for it.
    app.require_subcommand(1, 1);
    app.fallthrough(false);

    InfoCommand info;
    SpectraCommand spectra;
    SpectrogramCommand spectrogram;
    ConvertCommand convert;
    CLI::App* infoCmd = info.add(app);
    CLI::App* spectraCmd = spectra.add(app);
    CLI::App* spectrogramCmd = spectrogram.add(app);
    convert.add(app);

    // Has to follow the add calls, since the known names are read from app, and precede parse,
    // whose own error would come first otherwise.
    if (const std::string unknown = unknownSubcommand(argc, argv, app); !unknown.empty()) {
        std::cerr << "quorvel-export: " << unknown << "\n\n" << app.help();
        return kExitUsage;
    }
    try {
        // CLI11 signals help and version by exceptions derived from ParseError, so their handlers
        // must stand before the ParseError one; after it, --help would end as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << "quorvel-export " QUORVEL_VERSION "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << "quorvel-export: " << e.what() << "\n\n" << app.help();
        return kExitUsage;
    }
    if (spectrogramCmd->parsed()) {
        // Rules that CLI11's excludes cannot express, such as two inputs sharing a stem, are
        // tested here and still count as usage errors.
        if (const std::string problem = spectrogram.usageProblem(); !problem.empty()) {
            std::cerr << "quorvel-export: " << problem << "\n\n" << app.help();
            return kExitUsage;
        }
    }

    // Must come before any run, as the spectrogram command polls g_interrupted to stop without
    // leaving partial outputs.
    installSignalHandlers();

    if (infoCmd->parsed())
        return info.run();
    if (spectraCmd->parsed())
        return spectra.run();
    if (spectrogramCmd->parsed())
        return spectrogram.run();
    return convert.run();
}
