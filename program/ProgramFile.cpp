// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korlin {

namespace fs = std::filesystem;

std::vector<uint8_t> programFileBytes(const ProgramState& state)
{
    const std::size_t n = std::min<std::size_t>(state.total_len, kProgArraySize);
    return {state.new_array.begin(), state.new_array.begin() + n};
}

std::vector<uint8_t> scannerFileBytes(const ProgramState& state)
{
    const std::size_t n = std::min<std::size_t>(state.total_len, kProgArraySize);
    std::vector<uint8_t> out;
    out.reserve(n + 4);
    out.push_back(state.new_array[0]);
    out.push_back(state.new_array[1]);
    out.insert(out.end(), state.new_array.begin(), state.new_array.begin() + n);
    // The array's closing 0 byte; the assembly always leaves room for it.
    out.push_back(n < kProgArraySize ? state.new_array[n] : 0);
    out.push_back(0);
    return out;
}

FileReadResult loadProgramBytes(ProgramState& state, std::span<const uint8_t> bytes)
{
    FileReadResult r;
    if (bytes.size() > kProgArraySize) {
        r.status = FileReadStatus::TooLong;
        r.text = kFileTooLongText;
        r.caption = kFileCaption;
        return r;
    }
    std::copy(bytes.begin(), bytes.end(), state.prog_array.begin());
    state.total_len = uint16_t(bytes.size());
    r.bytes = bytes.size();
    return r;
}

FileReadResult readProgramFile(ProgramState& state, const fs::path& path)
{
    // A FIFO, a device or a folder is refused before anything is read; a file
    // longer than the buffer is too long whatever it holds.
    const BoundedRead in = readBoundedFile(path, kProgArraySize);
    if (in.fault == FileFault::TooLarge) {
        FileReadResult r;
        r.status = FileReadStatus::TooLong;
        r.text = kFileTooLongText;
        r.caption = kFileCaption;
        return r;
    }
    if (!in.ok()) {
        FileReadResult r;
        r.status = FileReadStatus::OpenFailed;
        r.text = kOpenErrorText;
        r.caption = kFileCaption;
        r.detail = in.reason(kProgArraySize);
        return r;
    }
    return loadProgramBytes(state, std::span(reinterpret_cast<const uint8_t*>(in.bytes.data()), in.bytes.size()));
}

bool takeScannerFile(ProgramState& state)
{
    auto& p = state.prog_array;
    if (p[0] != p[2] || p[1] != p[3])
        return false;
    std::memmove(p.data(), p.data() + 2, p.size() - 2);
    state.total_len = state.total_len >= 2 ? uint16_t(state.total_len - 2) : 0;
    return true;
}

OpenResult openProgramArray(ProgramState& state, const std::optional<fs::path>& chosen,
                            std::size_t heldValidBytes)
{
    OpenResult r;
    std::size_t valid = heldValidBytes;
    // What a refused file must not change.
    const ArrayBuffer heldArray = state.prog_array;
    const uint16_t heldTotal = state.total_len;
    if (chosen) {
        r.read = readProgramFile(state, *chosen);
        if (r.read.status == FileReadStatus::TooLong) {
            r.validBytes = heldValidBytes;
            r.refused = true;
            return r;
        }
        if (r.read.ok()) {
            r.fileRead = true;
            valid = r.read.bytes;
        }
        r.panel1 = chosen->string();
    }
    r.panel0 = kPanelFileText;
    if (takeScannerFile(state)) {
        r.scannerFile = true;
        r.panel0 = kPanelScannerFileText;
        valid = valid >= 2 ? valid - 2 : 0;
    }
    r.split = prog_array_destrukt(state, valid);
    r.validBytes = valid;
    if (r.split.status == SplitStatus::BeyondData || r.split.status == SplitStatus::BeyondBuffer) {
        state.prog_array = heldArray;
        state.total_len = heldTotal;
        r.validBytes = heldValidBytes;
        r.refused = true;
    }
    return r;
}

// ---- saving -----------------------------------------------------------------

SaveResult saveFileSafely(const fs::path& path, std::span<const uint8_t> bytes,
                          std::string_view failureText, SaveFileOps* ops)
{
    SaveResult r;
    if (const int err = writeFileAtomically(path, bytes, ops); err != 0) {
        r.text = failureText;
        r.caption = kFileCaption;
        r.detail = writeErrorText(err);
        return r;
    }
    r.ok = true;
    return r;
}

SaveResult saveProgramFile(const ProgramState& state, const fs::path& path, SaveFileOps* ops)
{
    return saveFileSafely(path, programFileBytes(state), kWriteErrorText, ops);
}

SaveResult saveScannerFile(const ProgramState& state, const fs::path& path, SaveFileOps* ops)
{
    if (std::size_t(state.total_len) + 4 > kProgArraySize) {
        SaveResult r;
        r.text = kScannerTooLongText;
        r.caption = kFileCaption;
        return r;
    }
    return saveFileSafely(path, scannerFileBytes(state), kOpenErrorText, ops);
}

} // namespace korlin
