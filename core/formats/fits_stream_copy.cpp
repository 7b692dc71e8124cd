#include "core/formats/fits_stream_copy.h"

#include <omp.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/common/text_exception.h"
#include "core/formats/format_dispatch.h"
#include "core/formats/reader_support.h"

namespace {

struct Strip {
    int plane = -1, first = 0, count = 0;
    bool operator==(const Strip&) const = default;
};

// Strips of the row reader for the writer, which asks for them in file order
// (planes in turn, file rows top to bottom). While the writer swaps and
// writes one strip, the next is read on another thread, so that reading
// and writing overlap; a strip asked for other than foreseen is read at once.
class StripReader {
public:
    explicit StripReader(FitsRowReader& reader) : m_reader(reader) {
        const PictureHeader& h = reader.Shape().Header();
        m_width = h.width;
        m_height = h.height;
        m_planes = reader.Shape().PlaneCount();
        m_bottomUp = reader.Shape().Metadata().bottomUp;
        m_thread = std::thread([this] { ReadOnRequest(); });
    }
    ~StripReader() {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // Picture rows of `strip`; valid until the next call.
    const Sample* const* Rows(const Strip& strip) {
        const int index = m_next;
        Slot& slot = m_slots[index];
        bool read = false;
        if (slot.requested) {
            read = Await(index);
            if (!(slot.strip == strip)) read = false;  // foreseen wrongly: its missing rows do not count
        }
        if (!read) {
            Prepare(slot, strip);
            Request(index);
            if (!Await(index)) throw CTextException(readermsg::kCannotOpen);
        }
        m_missing += slot.missing;
        // The other slot's rows were the writer's until now: the next strip goes there.
        m_next = 1 - index;
        const Strip next = Following(strip);
        if (next.count > 0) {
            Prepare(m_slots[m_next], next);
            Request(m_next);
        }
        return slot.rows.data();
    }

    long long MissingRows() const { return m_missing; }

private:
    struct Slot {
        Strip strip;
        std::vector<Sample> samples;
        std::vector<Sample*> rows;
        long long missing = 0;
        bool requested = false;  // handed to the reading thread and not yet taken back
        bool done = false, ok = false;
    };

    void Prepare(Slot& slot, const Strip& strip) {
        slot.strip = strip;
        if (slot.rows.size() < std::size_t(strip.count)) {
            slot.samples.resize(std::size_t(strip.count) * m_width);
            slot.rows.resize(std::size_t(strip.count));
            for (int i = 0; i < strip.count; ++i) slot.rows[std::size_t(i)] = slot.samples.data() + std::size_t(i) * m_width;
        }
    }

    // The reading thread: one slot at a time, as asked, without a team of
    // threads of its own (the writer has the other core and starts none).
    void ReadOnRequest() {
        omp_set_num_threads(1);
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || m_request >= 0; });
            if (m_quit) return;
            Slot& slot = m_slots[m_request];
            m_request = -1;
            lock.unlock();
            const bool ok = Read(slot);
            lock.lock();
            slot.ok = ok;
            slot.done = true;
            m_wake.notify_all();
        }
    }
    void Request(int index) {
        {
            const std::lock_guard lock(m_mutex);
            m_slots[index].requested = true;
            m_slots[index].done = false;
            m_request = index;
        }
        m_wake.notify_all();
    }
    bool Await(int index) {
        std::unique_lock lock(m_mutex);
        Slot& slot = m_slots[index];
        m_wake.wait(lock, [&] { return slot.done; });
        slot.requested = false;
        return slot.ok;
    }

    // One read at a time: the reader's count of missing rows is not shared.
    // Nothing may leave the reading thread: a failure is a strip not read.
    bool Read(Slot& slot) noexcept {
        try {
            const long long before = m_reader.MissingRows();
            const bool ok = m_reader.ReadRows(slot.strip.plane, slot.strip.first, slot.strip.count, slot.rows.data());
            slot.missing = m_reader.MissingRows() - before;
            return ok;
        } catch (...) {
            return false;
        }
    }

    // The strip the writer asks for after `s`, or one of no rows after the last.
    Strip Following(const Strip& s) const {
        if (!m_bottomUp) {
            if (s.first + s.count < m_height) return {s.plane, s.first + s.count, std::min(s.count, m_height - s.first - s.count)};
            return s.plane + 1 < m_planes ? Strip{s.plane + 1, 0, std::min(s.count, m_height)} : Strip{};
        }
        // File rows top to bottom are picture rows from the bottom up.
        if (s.first > 0) return {s.plane, std::max(0, s.first - s.count), std::min(s.count, s.first)};
        const int n = std::min(s.count, m_height);
        return s.plane + 1 < m_planes ? Strip{s.plane + 1, m_height - n, n} : Strip{};
    }

    FitsRowReader& m_reader;
    int m_width = 0, m_height = 0, m_planes = 0;
    bool m_bottomUp = false;
    Slot m_slots[2];
    int m_next = 0;
    long long m_missing = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_request = -1;  // the slot the reading thread is to fill next
    bool m_quit = false;
    std::thread m_thread;
};

}  // namespace

bool SaveFitsStreamCopy(const std::string& in, const std::string& out, const FitsWriteOptions& options,
                        ReadWarnings* warnings) {
    const std::unique_ptr<FitsRowReader> reader = OpenFitsRowReader(in);
    if (!reader) return false;
    const CPicture& description = reader->Shape();
    long long missing = 0;
    {
        StripReader strips(*reader);
        const FitsRowSupply supply = [&](int plane, int first, int count, const Sample** rows) {
            const Sample* const* strip = strips.Rows({plane, first, count});
            for (int i = 0; i < count; ++i) rows[i] = strip[i];
        };
        SaveFitsRowsFile(out, description, description.StoredParams(), supply, options);
        missing = strips.MissingRows();
    }
    NoteMissingRows(warnings, missing, static_cast<long long>(reader->PlanesInFile()) * description.Header().height);
    return true;
}
