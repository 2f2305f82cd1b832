#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class GameWindowOverlayController;
namespace corvell {
class ICorvell;
}

namespace Business::Game {

// One call of the in-game SDK that the client may answer itself.
struct InvokeCall {
    QString function;
    QString params;
    int32_t index = 0;
    corvell::ICorvell* core = nullptr;
    GameWindowOverlayController* overlay = nullptr;  // may be null
};

class IInterceptInvoke {
public:
    virtual ~IInterceptInvoke() = default;
    // True when an interceptor of the chain has taken the call.
    virtual bool invoke(const InvokeCall& call) = 0;
    // Takes ownership; the interceptor goes to the end of the chain.
    virtual void append(IInterceptInvoke* interceptor) = 0;
};

// A link of the chain; deleting it deletes the links after it.
class InterceptInvoke : public IInterceptInvoke {
public:
    InterceptInvoke() = default;
    ~InterceptInvoke() override;
    InterceptInvoke(const InterceptInvoke&) = delete;
    InterceptInvoke& operator=(const InterceptInvoke&) = delete;

    bool invoke(const InvokeCall& call) override;
    void append(IInterceptInvoke* interceptor) override;

protected:
    virtual bool handle(const InvokeCall& call) = 0;

private:
    IInterceptInvoke* next = nullptr;
};

class InterceptInit : public InterceptInvoke {
protected:
    bool handle(const InvokeCall& call) override;
};
class InterceptUserCenter : public InterceptInvoke {
protected:
    bool handle(const InvokeCall& call) override;
};
class InterceptUserAgreement : public InterceptInvoke {
protected:
    bool handle(const InvokeCall& call) override;
};
class InterceptStore : public InterceptInvoke {
protected:
    bool handle(const InvokeCall& call) override;
};
class InterceptPopImage : public InterceptInvoke {
protected:
    bool handle(const InvokeCall& call) override;
};
class InterceptPay : public InterceptInvoke {
protected:
    bool handle(const InvokeCall& call) override;
};
class InterceptInfoGetCps : public InterceptInvoke {
protected:
    bool handle(const InvokeCall& call) override;
};

// Init, user centre, user agreement, product list, pop-up image, payment, channel code.
std::shared_ptr<IInterceptInvoke> createInterceptChain();

}  // namespace Business::Game
