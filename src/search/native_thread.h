#ifndef HALVANE_SEARCH_NATIVE_THREAD_H
#define HALVANE_SEARCH_NATIVE_THREAD_H

// An OS thread with a stack deep enough for the recursive search.

#include <cstddef>
#include <pthread.h>
#include <utility>

namespace Halvane {

class NativeThread {
public:
    static constexpr size_t StackSize = 8 * 1024 * 1024;

    NativeThread() = default;

    // False when the system has no room for another thread (memory or process limits).
    template <class T, class P = std::pair<T*, void (T::*)()>>
    bool start(T* obj, void (T::*fun)()) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, StackSize);
        auto* args = new P(obj, fun);
        const bool started = pthread_create(&thread, &attr, start_routine<T, P>, args) == 0;
        pthread_attr_destroy(&attr);
        if (!started) delete args;
        return started;
    }

    void join() { pthread_join(thread, nullptr); }

private:
    template <class T, class P>
    static void* start_routine(void* ptr) {
        P* p = reinterpret_cast<P*>(ptr);
        (p->first->*(p->second))();
        delete p;
        return nullptr;
    }

    pthread_t thread{};
};

} // namespace Halvane

#endif // HALVANE_SEARCH_NATIVE_THREAD_H
