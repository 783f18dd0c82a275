#include "store/llamaserver.h"

namespace {

// The deleter of a spawned server's QProcess. A QProcess destroyed while its child
// runs kills the child and waits for it; instead a running one lives on until
// its child has ended (stopped by its handle, or on its own) and is freed then.
void retire(QProcess *process)
{
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
}

} // namespace

LlamaServer LlamaServer::spawned(std::unique_ptr<QProcess> process)
{
    LlamaServer server;
    server.m_kind = Kind::Spawned;
    server.m_pid = static_cast<pid_t>(process->processId());
    // Opened before control returns to the event loop, so before Qt can collect the
    // child: the id still names this process.
    server.m_handle = ProcessHandle::open(server.m_pid);
    server.m_process = std::shared_ptr<QProcess>(process.release(), retire);
    return server;
}

LlamaServer LlamaServer::adopted(pid_t pid)
{
    LlamaServer server;
    server.m_kind = Kind::Adopted;
    server.m_pid = pid;
    server.m_handle = ProcessHandle::open(pid);
    return server;
}

bool LlamaServer::alive() const
{
    return m_handle && m_handle->running();
}
