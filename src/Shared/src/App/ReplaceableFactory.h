#pragma once

#include <functional>
#include <utility>

// Makes objects of T that a test can replace with objects of its own, as the time source does for
// timers. GUI thread only.
template <typename T, typename... Args>
class ReplaceableFactory {
public:
    using Function = std::function<T*(Args...)>;

    // From the installed function, else a T.
    static T* create(Args... args) { return function() ? function()(args...) : new T(args...); }
    // An empty function brings T back.
    static void set(Function value) { function() = std::move(value); }

private:
    static Function& function() {
        static Function installed;
        return installed;
    }
};
