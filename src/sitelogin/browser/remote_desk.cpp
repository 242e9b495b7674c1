/*
 * Turns each LoginDesk question into an Ask with a fresh serial sent over the channel, then runs a
 * nested event loop until take() delivers the matching answer or program_gone() quits every loop.
 * waiting_ maps each serial to the loop and the answer slot that live on ask's stack.
 */
#include "sitelogin/browser/remote_desk.h"

#include <QEventLoop>

namespace sitelogin::browser {

using namespace protocol;

RemoteDesk::~RemoteDesk() { program_gone(); }

Answer RemoteDesk::ask(Question question) {
    const std::uint32_t serial = next_serial_++;
    Answer answer;
    if (!channel_.send(encode(Ask{serial, question})))
        return answer;
    QEventLoop loop;
    waiting_[serial] = {&loop, &answer};
    loop.exec();
    // The loop ended with an answer, with the program gone, or with the browser ending.
    waiting_.erase(serial);
    return answer;
}

void RemoteDesk::take(const Answer& answer) {
    const auto found = waiting_.find(answer.serial);
    if (found == waiting_.end())
        return;
    *found->second.answer = answer;
    found->second.loop->quit();
    waiting_.erase(found);
}

void RemoteDesk::program_gone() {
    for (auto& [serial, waiting] : waiting_)
        waiting.loop->quit();
    waiting_.clear();
}

void RemoteDesk::offer_account(const Account& account) { channel_.send(encode(SaveAccount{account})); }

} // namespace sitelogin::browser
