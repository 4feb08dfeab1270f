// The machine's keyboard buffer: key bytes typed ahead of the program, in
// the order they came (a code, or 0 then a scan code).
//
// It holds 1024 bytes. The BIOS's own buffer holds 15 keys, too few for a
// paste; 1024 takes a whole page of the form pasted at once (12 answers of
// 42 characters and their Enters, 516 bytes) with room to spare, and keeps
// a flood of keys from growing the program. Hosts look at Room() before
// they take more input, so that what is typed beyond it waits where it came
// from (the terminal's or the socket's own buffers) and nothing is lost.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class KeyboardBuffer {
public:
    static constexpr size_t kCapacity = 1024;

    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    size_t Room() const { return kCapacity - count_; }

    // False, and the byte dropped, when the buffer is full.
    bool push_back(uint8_t b) {
        if (count_ == kCapacity) return false;
        bytes_[(head_ + count_) % kCapacity] = b;
        ++count_;
        return true;
    }
    // The bytes that fit; returns how many did.
    template <class Bytes>
    size_t Push(const Bytes& bytes) {
        size_t n = 0;
        for (uint8_t b : bytes) {
            if (!push_back(b)) break;
            ++n;
        }
        return n;
    }
    uint8_t front() const { return bytes_[head_]; }
    void pop_front() {
        head_ = (head_ + 1) % kCapacity;
        --count_;
    }
    void clear() { head_ = count_ = 0; }

private:
    std::array<uint8_t, kCapacity> bytes_{};
    size_t head_ = 0, count_ = 0;
};
