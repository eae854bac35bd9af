// Media files that ads and pages play (a video downloaded from an ad server, a page's <video>):
// the player's decoder opens the bytes and decodes every packet, pictures and sound, to the end,
// and each picture is converted for drawing as the player converts the one it shows.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/media/MediaDecoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qen::fuzz::prepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::media::detail;
    platform::Error error;
    auto decoder = Decoder::open(memorySource(platform::Data(data, size)), &error);
    if (!decoder) return 0;
    std::vector<Picture> pictures;
    std::vector<AudioChunk> audio;
    PictureConverter converter;
    // A bounded number of packets: a damaged file may claim an endless stream.
    for (int packets = 0; packets < 200; ++packets) {
        pictures.clear();
        audio.clear();
        auto step = decoder->step(pictures, &audio);
        for (const Picture& picture : pictures)
            converter.convert(picture);
        if (step != Decoder::Step::Progress) break;
    }
    decoder->seek(0);
    pictures.clear();
    decoder->step(pictures, nullptr);
    for (const Picture& picture : pictures)
        converter.convert(picture);
    return 0;
}
