// What a thread's run works on: one value of each kind (the machine, each
// program module's state), attached for the run. Every module reaches its
// own kind here, so no module needs to see the others' state, and two runs
// can share a process, one a thread.
#pragma once

#include <stdexcept>
#include <tuple>
#include <utility>

template <class T>
inline thread_local T* attachedValue = nullptr;

// Attaches `value` (nullptr: nothing) and returns what was attached before.
template <class T>
T* Attach(T* value) {
    return std::exchange(attachedValue<T>, value);
}

// The value attached; `missing` is the message when there is none.
template <class T>
T& Attached(const char* missing) {
    if (!attachedValue<T>) throw std::logic_error(missing);
    return *attachedValue<T>;
}

// Attaches a value for this object's life, and gives back what was there
// before it.
template <class T>
class Attachment {
  public:
    explicit Attachment(T* value) : before_(Attach(value)) {}
    ~Attachment() { Attach(before_); }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

  private:
    T* before_;
};

// Attaches each value of a tuple (of as many types) for this object's life.
template <class Tuple>
class EachAttached;

template <class... T>
class EachAttached<std::tuple<T...>> {
  public:
    explicit EachAttached(std::tuple<T...>& values) : attached_(&std::get<T>(values)...) {}

  private:
    std::tuple<Attachment<T>...> attached_;
};
