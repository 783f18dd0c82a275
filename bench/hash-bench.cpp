// Hashes one file with the model store's sha256Hex and prints the digest and the
// seconds it took, for bench/hash to set beside openssl on the same file.

#include "catalogue/errors.h"
#include "store/modelstore.h"

#include <chrono>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_hash FILE\n");
        return 2;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        const QString digest = ModelStore::sha256Hex(QString::fromLocal8Bit(argv[1]));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%s %.3f\n", digest.toLatin1().constData(), took.count());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_hash: %s\n", describe(error).toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
