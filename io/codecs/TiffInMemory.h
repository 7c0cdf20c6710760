#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <tiffio.h>

namespace io {

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// A TIFF file in memory, as libtiff's client: the bytes of one to read, or one that libtiff writes (and reads back).
class TiffInMemory {
public:
    // For reading these bytes, which serve as the mapped file too, so that strips are read without copies.
    explicit TiffInMemory(QByteArrayView bytes)
        : bytes_(bytes)
    {
    }
    // For writing, up to 2 GB.
    TiffInMemory()
        : writing_(true)
    {
    }

    // libtiff's handle on it in that mode, or none. libtiff's messages go nowhere (a failure is told by the result);
    // where `mostPerAllocation` is above 0, no single allocation of libtiff's is larger, whatever a file claims.
    TiffHandle Open(const char* mode, tmsize_t mostPerAllocation = 0)
    {
        struct OptionsFreer {
            void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
        };
        const std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
        if (!options)
            return nullptr;
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Silently, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Silently, nullptr);
        if (mostPerAllocation > 0)
            TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), mostPerAllocation);
        return TiffHandle(
            TIFFClientOpenExt("picture", mode, this, Read, Write, Seek, Close, Size, Map, Unmap, options.get()));
    }

    // What was written.
    const QByteArray& Written() const { return written_; }

private:
    static TiffInMemory& Of(thandle_t handle) { return *static_cast<TiffInMemory*>(handle); }
    QByteArrayView Bytes() const { return writing_ ? QByteArrayView(written_) : bytes_; }

    static tsize_t Read(thandle_t handle, tdata_t into, tsize_t length)
    {
        TiffInMemory& file = Of(handle);
        const QByteArrayView bytes = file.Bytes();
        const qint64 count = std::clamp<qint64>(bytes.size() - file.at_, 0, length);
        if (count > 0)
            std::memcpy(into, bytes.data() + file.at_, static_cast<std::size_t>(count));
        file.at_ += count;
        return static_cast<tsize_t>(count);
    }

    static tsize_t Write(thandle_t handle, tdata_t from, tsize_t length)
    {
        TiffInMemory& file = Of(handle);
        if (!file.writing_)
            return -1;
        try {
            if (file.at_ + length > file.written_.size())
                file.written_.resize(file.at_ + length, '\0');
        } catch (const std::bad_alloc&) {
            return -1;
        }
        std::memcpy(file.written_.data() + file.at_, from, static_cast<std::size_t>(length));
        file.at_ += length;
        return length;
    }

    static toff_t Seek(thandle_t handle, toff_t offset, int whence)
    {
        TiffInMemory& file = Of(handle);
        const qint64 base = whence == SEEK_CUR ? file.at_ : whence == SEEK_END ? file.Bytes().size() : 0;
        const qint64 to = base + static_cast<qint64>(offset);
        if (to < 0 || (file.writing_ && to > INT32_MAX))
            return static_cast<toff_t>(-1);
        file.at_ = to;
        return static_cast<toff_t>(to);
    }

    static int Close(thandle_t) { return 0; }

    static toff_t Size(thandle_t handle) { return static_cast<toff_t>(Of(handle).Bytes().size()); }

    static int Map(thandle_t handle, tdata_t* base, toff_t* size)
    {
        const TiffInMemory& file = Of(handle);
        if (file.writing_)
            return 0;
        *base = const_cast<char*>(file.bytes_.data());
        *size = static_cast<toff_t>(file.bytes_.size());
        return 1;
    }

    static void Unmap(thandle_t, tdata_t, toff_t) { }

    static int Silently(TIFF*, void*, const char*, const char*, va_list) { return 1; }

    QByteArrayView bytes_;
    QByteArray written_;
    bool writing_ = false;
    qint64 at_ = 0;
};

} // namespace io
