// qen-plover-bundles: writes the bundle files the Plover peer serves into a folder.
//
//   qen-plover-bundles FOLDER [CLIP [APP_CLIP]]
//
// CLIP, when given, is copied into the folder as "clip.mp4" (the tests' clip); APP_CLIP, the
// advertised app's ad clip, under its own name (the program's ads play it).

#include <filesystem>
#include <iostream>
#include <string>

#include "peers/plover-api/PloverAPIServer.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::cerr << "usage: qen-plover-bundles FOLDER [CLIP [APP_CLIP]]\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::string error;
    if (!peers::writePloverBundleFiles(folder, &error)) {
        std::cerr << "qen-plover-bundles: " << error << "\n";
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path clip = argv[i];
        std::error_code ec;
        std::filesystem::copy_file(clip, folder / (i == 2 ? "clip.mp4" : clip.filename()),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            std::cerr << "qen-plover-bundles: cannot copy " << argv[i] << ": " << ec.message()
                      << "\n";
            return 1;
        }
    }
    return 0;
}
