// The device calendar's file as the event store reads it (any calendar program may have written
// it), and an ad's calendar fields as the MRAID calendar properties read them. Events read from
// a file are written and read back to the same events.
//
// Input: the first line is an ad's "start" date; the rest is the calendar file's text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ads/rendering/opener/HRNMRAIDActionModels.h"
#include "fuzz/FuzzSupport.h"
#include "platform/ui/EventStore.h"

namespace {

std::string withoutReturns(std::string text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qen::fuzz::prepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\n');
    const std::string date(input.substr(0, cut));
    HRNMRAIDCalendarProperties properties({{"start", date}, {"end", date}, {"summary", date}});
    (void)properties;

    const std::string_view file =
        cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    const auto events = platform::ui::EventStore::eventsFromICalendarText(file);
    const auto again = platform::ui::EventStore::eventsFromICalendarText(
        platform::ui::EventStore::iCalendarText(events));
    bool same = again.size() == events.size();
    for (size_t i = 0; same && i < events.size(); ++i)
        same = withoutReturns(events[i].title) == again[i].title &&
               withoutReturns(events[i].notes) == again[i].notes &&
               withoutReturns(events[i].location) == again[i].location &&
               withoutReturns(events[i].identifier) == again[i].identifier &&
               events[i].startDate == again[i].startDate && events[i].endDate == again[i].endDate;
    if (!same) {
        std::fprintf(stderr, "calendar events do not read back as written\n");
        std::abort();
    }
    return 0;
}
