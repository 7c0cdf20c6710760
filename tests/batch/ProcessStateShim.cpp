// Preloaded into the batch tool. Ends it at once with a message on its standard error wherever a thread other than the
// main one changes what the whole process shares: its standard descriptors, its signal dispositions, its environment,
// its locale, its working folder or its limits. Such a change from a worker would now and then make another worker's
// file go astray, which no test could be sure to see happen.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void RefuseOffTheMainThread(const char* call)
{
    if (::syscall(SYS_gettid) == ::getpid())
        return;
    char message[160];
    const int length = std::snprintf(message, sizeof message, "process state changed off the main thread: %s\n", call);
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, static_cast<std::size_t>(length));
    std::_Exit(99);
}

template<typename F> F Real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int dup2(int from, int to)
{
    RefuseOffTheMainThread("dup2");
    static const auto real = Real<int (*)(int, int)>("dup2");
    return real(from, to);
}

extern "C" int dup3(int from, int to, int flags)
{
    RefuseOffTheMainThread("dup3");
    static const auto real = Real<int (*)(int, int, int)>("dup3");
    return real(from, to, flags);
}

extern "C" int sigaction(int signal, const struct sigaction* action, struct sigaction* old)
{
    if (action)
        RefuseOffTheMainThread("sigaction");
    static const auto real = Real<int (*)(int, const struct sigaction*, struct sigaction*)>("sigaction");
    return real(signal, action, old);
}

extern "C" sighandler_t signal(int number, sighandler_t handler)
{
    RefuseOffTheMainThread("signal");
    static const auto real = Real<sighandler_t (*)(int, sighandler_t)>("signal");
    return real(number, handler);
}

extern "C" int setenv(const char* name, const char* value, int overwrite)
{
    RefuseOffTheMainThread("setenv");
    static const auto real = Real<int (*)(const char*, const char*, int)>("setenv");
    return real(name, value, overwrite);
}

extern "C" int unsetenv(const char* name)
{
    RefuseOffTheMainThread("unsetenv");
    static const auto real = Real<int (*)(const char*)>("unsetenv");
    return real(name);
}

extern "C" int putenv(char* text)
{
    RefuseOffTheMainThread("putenv");
    static const auto real = Real<int (*)(char*)>("putenv");
    return real(text);
}

extern "C" char* setlocale(int category, const char* locale)
{
    if (locale)
        RefuseOffTheMainThread("setlocale");
    static const auto real = Real<char* (*)(int, const char*)>("setlocale");
    return real(category, locale);
}

extern "C" int chdir(const char* path)
{
    RefuseOffTheMainThread("chdir");
    static const auto real = Real<int (*)(const char*)>("chdir");
    return real(path);
}

extern "C" mode_t umask(mode_t mask)
{
    RefuseOffTheMainThread("umask");
    static const auto real = Real<mode_t (*)(mode_t)>("umask");
    return real(mask);
}

extern "C" int setrlimit(__rlimit_resource_t resource, const struct rlimit* limit)
{
    RefuseOffTheMainThread("setrlimit");
    static const auto real = Real<int (*)(__rlimit_resource_t, const struct rlimit*)>("setrlimit");
    return real(resource, limit);
}

// Closing a standard descriptor leaves its number to the next file opened, anywhere in the process.
extern "C" int close(int fd)
{
    if (fd >= 0 && fd <= 2)
        RefuseOffTheMainThread("close of a standard descriptor");
    static const auto real = Real<int (*)(int)>("close");
    return real(fd);
}

// With HUETRIM_THREADS_ALLOWED set, the process may make only that many threads; every one more is refused as a limit
// on processes (ulimit -u) would refuse it, which a test run as root cannot otherwise have.
extern "C" int pthread_create(
    pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument)
{
    static const auto real
        = Real<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
    static std::atomic<int> made { 0 };
    if (const char* allowed = std::getenv("HUETRIM_THREADS_ALLOWED"); allowed && made.load() >= std::atoi(allowed))
        return EAGAIN;
    const int result = real(thread, attributes, start, argument);
    if (result == 0)
        ++made;
    return result;
}
