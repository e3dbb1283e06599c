// The dataflow file and its iterators.  The file has no header: a sequence
// of 16-byte records of four little-endian words {process, signal, first
// scalar, scalar count}.  It has no name in the temporary folder (see
// plat::OpenUnnamedTempFile), so no other program can open or replace it,
// it disappears when it is closed or the process ends, and no instance ever
// needs to sweep the folder for files left behind.
#include "dataflow.h"

#include <endian.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "e2messages.h"
#include "platform/files.h"

namespace e2 {

namespace {

C_DataFlowIteratorBody* EmptyBody() {
    static const C_DataFlowIteratorBody::Map empty;
    static C_DataFlowIteratorBody body{empty.end(), empty.end(), empty.end()};
    return &body;
}

}  // namespace

DataFlowStore& DataFlow() {
    static DataFlowStore store;
    return store;
}

DataFlowStore::DataFlowStore() { ForgetBodies(); }

DataFlowStore::~DataFlowStore() { Close(); }

void DataFlowStore::ForgetBodies() {
    processBody_ = *EmptyBody();
    signalBody_ = *EmptyBody();
}

void DataFlowStore::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    used_ = 0;
}

void DataFlowStore::Fail() {
    Close();
    Warning(msg::NoTempFile);
}

void DataFlowStore::Reset() {
    Close();
    ForgetBodies();
    processes_.clear();
    signals_.clear();
    loaded_ = false;
}

void DataFlowStore::Begin() {
    Reset();
    int fd = plat::OpenUnnamedTempFile(plat::TempDirectory(), "simprep2_", ".dfl");
    if (fd < 0) {
        Warning(msg::NoTempFile);
        return;
    }
    BeginWith(fd);
}

void DataFlowStore::BeginWith(int fd) {
    Reset();
    fd_ = fd;
    if (buffer_.size() != kBufferWords) buffer_.assign(kBufferWords, 0);
    used_ = 0;
}

bool DataFlowStore::WriteBlock() {
    const char* p = reinterpret_cast<const char*>(buffer_.data());
    size_t left = used_ * 4;
    while (left) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Fail();
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    used_ = 0;
    return true;
}

void DataFlowStore::Write(uint32_t process, uint32_t signal, uint32_t first, uint32_t count) {
    // Records of four words fill the buffer exactly: a full buffer goes out
    // only when the next record comes.
    static_assert(kBufferWords % 4 == 0);
    if (fd_ < 0) return;
    if (used_ >= kBufferWords && !WriteBlock()) return;
    uint32_t* to = buffer_.data() + used_;
    used_ += 4;
    to[0] = htole32(process);
    to[1] = htole32(signal);
    to[2] = htole32(first);
    to[3] = htole32(count);
}

void DataFlowStore::Flush() {
    if (fd_ < 0) return;
    if (used_ && !WriteBlock()) return;
    off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(fd_, end) != 0) Fail();
}

void DataFlowStore::Load() {
    loaded_ = true;
    if (fd_ < 0) return;
    ForgetBodies();
    if (::lseek(fd_, 0, SEEK_SET) != 0) {
        Fail();
        return;
    }
    std::vector<unsigned char> block(kBufferWords * 4);
    size_t held = 0;  // bytes of an incomplete record at the block's start
    for (;;) {
        ssize_t n = ::read(fd_, block.data() + held, block.size() - held);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;  // a read error
        if (n == 0) {
            if (held == 0) {
                // The whole file is read: it is not needed any more.
                Close();
                return;
            }
            break;  // the file ends inside a record
        }
        size_t have = held + size_t(n), at = 0;
        for (; have - at >= 16; at += 16) {
            int32_t w[4];
            for (int k = 0; k < 4; ++k) {
                uint32_t le;
                std::memcpy(&le, block.data() + at + 4 * size_t(k), 4);
                w[k] = int32_t(le32toh(le));
            }
            processes_.emplace(w[0], std::array<int32_t, 3>{w[1], w[2], w[3]});
            signals_.emplace(w[1], std::array<int32_t, 3>{w[0], w[2], w[3]});
        }
        held = have - at;
        std::memmove(block.data(), block.data() + at, held);
    }
    // What was entered stays.
    Fail();
}

C_DataFlowIterator DataFlowStore::ProcessItems(int32_t process) {
    if (!loaded_) Load();
    auto [a, b] = processes_.equal_range(process);
    processBody_ = C_DataFlowIteratorBody{a, b, a};
    return C_DataFlowIterator(&processBody_);
}

C_DataFlowIterator DataFlowStore::SignalItems(int32_t signal) {
    if (!loaded_) Load();
    auto [a, b] = signals_.equal_range(signal);
    signalBody_ = C_DataFlowIteratorBody{a, b, a};
    return C_DataFlowIterator(&signalBody_);
}

}  // namespace e2

C_DataFlowIterator::C_DataFlowIterator() : body_(e2::EmptyBody()) {}

void C_DataFlowIterator::reset() { body_->current = body_->first; }

bool C_DataFlowIterator::end() const { return body_->current == body_->end; }

C_DataFlowIterator& C_DataFlowIterator::operator++() {
    if (body_->current != body_->end) ++body_->current;
    return *this;
}

C_DataFlowIterator& C_DataFlowIterator::operator++(int) { return ++*this; }

void C_DataFlowIterator::GetData(int& a, int& b, int& c) const {
    if (body_->current == body_->end) return;
    const auto& v = body_->current->second;
    a = v[0];
    b = v[1];
    c = v[2];
}

C_DataFlowIterator GetProcessItems(int process) { return e2::DataFlow().ProcessItems(process); }

C_DataFlowIterator GetSignalItems(int signal) { return e2::DataFlow().SignalItems(signal); }
