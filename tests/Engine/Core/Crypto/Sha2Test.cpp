// SHA-224/256/384/512 against the FIPS 180-4 example vectors, every padding boundary (all
// message lengths from 0 to 299 bytes, checked through a digest of their digests made by an
// independent implementation), and incremental hashing with any split of the input.
#include "Core/Crypto/Sha2.h"

#include "Core/Text/StringConvert.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace sha2_test {

// Has the same signature as the helper in hmac_test. The separate namespaces keep the two
// definitions from clashing if both tests are linked into one program.
std::string ToHex(const uint8_t* bytes, size_t length) {
    return BytesToHex(bytes, length).c_str();
}

// Hash::kDigestSize must be a compile-time constant, as it sizes the array. digest is a true array
// here, so sizeof gives its length in bytes: 28 for Sha224, 64 for Sha512.
template <class Hash>
std::string OneShot(const std::string& message) {
    uint8_t digest[Hash::kDigestSize];
    Hash::Hash(message.data(), message.size(), digest);
    return ToHex(digest, sizeof(digest));
}

// The number is the length in bits: 56 bytes. With a 64-byte block that leaves 8 bytes, too few
// for the 0x80 marker and the 8-byte length field, so the padding spills into a second block.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 896 bits are 112 bytes, the same situation for the 128-byte blocks of SHA-384/512: 112 + 1 + 16
// = 129, one byte more than a block holds.
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmn"
    "opqrstnopqrstu";
// One million bytes are exactly 15625 blocks of 64, so for SHA-224/256 the last block is padding
// alone. With 128-byte blocks, 7812 are full and 64 bytes remain.
const std::string kMillionA(1000000, 'a');

// Points to the message to avoid copying the million-byte string into each table. The strings it
// refers to are namespace constants and outlive the tests.
struct Vector {
    const std::string* mMessage;
    const char* mDigest;
};

const std::string kEmpty;
const std::string kAbc = "abc";

TEST(Sha2Test, Sha224MatchesPublishedVectors) {
    const Vector vectors[] = {
        {&kEmpty, "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
        {&kAbc, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {&k448, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
        {&kMillionA, "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
    };
    for (const Vector& vector : vectors) {
        // The message size printed on failure names the vector, since the sizes differ: 0, 3, 56
        // or 1000000.
        EXPECT_EQ(OneShot<Sha224>(*vector.mMessage), vector.mDigest) << vector.mMessage->size();
    }
}

TEST(Sha2Test, Sha256MatchesPublishedVectors) {
    const Vector vectors[] = {
        {&kEmpty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {&kAbc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {&k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {&kMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Vector& vector : vectors) {
        EXPECT_EQ(OneShot<Sha256>(*vector.mMessage), vector.mDigest) << vector.mMessage->size();
    }
}

TEST(Sha2Test, Sha384MatchesPublishedVectors) {
    const Vector vectors[] = {
        {&kEmpty,
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
        {&kAbc,
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {&k448,
         "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b"},
        {&k896,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {&kMillionA,
         "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
    };
    for (const Vector& vector : vectors) {
        EXPECT_EQ(OneShot<Sha384>(*vector.mMessage), vector.mDigest) << vector.mMessage->size();
    }
}

TEST(Sha2Test, Sha512MatchesPublishedVectors) {
    const Vector vectors[] = {
        {&kEmpty, "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d287"
                  "7eec2f63b9"
                  "31bd47417a81a538327af927da3e"},
        {&kAbc, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fe"
                "ebbd454d"
                "4423643ce80e2a9ac94fa54ca49f"},
        {&k448, "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea5778"
                "9ca031ad"
                "85c7a71dd70354ec631238ca3445"},
        {&k896, "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5"
                "433ac7d3"
                "29eeb6dd26545e96e55b874be909"},
        {&kMillionA,
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31b"
         "eb009c5c2c49aa2e4eadb217ad8cc09b"},
    };
    for (const Vector& vector : vectors) {
        EXPECT_EQ(OneShot<Sha512>(*vector.mMessage), vector.mDigest) << vector.mMessage->size();
    }
}

// SHA-256 of the concatenated digests of "", "a", "aa", ... (299 'a's): one value per variant
// that covers every padding case (a length field that fits in the last block or needs
// another, a message that ends on a block boundary).
template <class Hash>
std::string DigestOfAllShortLengths() {
    // The outer hash is SHA-256 for all variants, so the expected values have 64 digits even for
    // Sha512. A mismatch tells which variant is wrong but not at which length.
    Sha256 outer;
    // The range passes the critical lengths several times. With 64-byte blocks, 55 bytes still fit
    // with their padding and 56 need another block; with 128-byte blocks the step is from 111 to
    // 112.
    for (size_t n = 0; n < 300; ++n) {
        const std::string message(n, 'a');
        uint8_t digest[Hash::kDigestSize];
        Hash::Hash(message.data(), message.size(), digest);
        // The digests go in by rising message length, and the expected values hold for this order
        // alone.
        outer.Update(digest, sizeof(digest));
    }
    uint8_t result[Sha256::kDigestSize];
    outer.Final(result);
    return ToHex(result, sizeof(result));
}

TEST(Sha2Test, EveryPaddingBoundaryMatches) {
    EXPECT_EQ(DigestOfAllShortLengths<Sha224>(),
              "77bc5df60195ae7f3fb707f95c3276b0bacf83d0f5dff9b1ddd5c294bb27faf9");
    EXPECT_EQ(DigestOfAllShortLengths<Sha256>(),
              "80e953e3b006c4bab43fd5d792f8bd29c122f6cf1497318365fe66bf2d61398d");
    EXPECT_EQ(DigestOfAllShortLengths<Sha384>(),
              "03ed1f969b1c68bf166fc9fd14e0def3e0aaf340b9880bae1c4827cb7a609945");
    EXPECT_EQ(DigestOfAllShortLengths<Sha512>(),
              "667d051b4ed1fee8838c56c9ad1115987d04495f0624fd5c35e62518a554a0b2");
}

template <class Hash>
void ExpectAnySplitMatchesOneShot() {
    // The fixed seed makes a failure repeatable. The generator is created anew per variant, and
    // nothing drawn from it depends on the digest size, so the four variants see the same messages
    // and splits.
    std::mt19937 random(11);
    // The lengths lie just below, at and just above the 64- and 128-byte blocks, plus two that
    // span many blocks. For 0, the vector's data() may be null, which the hash must accept with a
    // zero size.
    for (size_t length : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 129u, 1000u, 5000u}) {
        std::vector<uint8_t> message(length);
        for (uint8_t& byte : message) {
            byte = static_cast<uint8_t>(random());
        }
        uint8_t expected[Hash::kDigestSize];
        Hash::Hash(message.data(), message.size(), expected);
        for (int trial = 0; trial < 20; ++trial) {
            Hash context;
            size_t offset = 0;
            // For length 0 the loop does not run, so Final is called on a context that never had
            // an Update and must give the digest of the empty message.
            while (offset < length) {
                // Pieces have 0 to 199 bytes, cut to what is left. A zero piece tests an empty
                // update and just costs another round; pieces over 128 bytes cross a block
                // boundary in both block sizes.
                const size_t piece = std::min<size_t>(length - offset, random() % 200);
                context.Update(message.data() + offset, piece);
                // Validate runs between updates and again after Final, so it must accept a context
                // in the middle of a message as well as a finished one.
                context.Validate();
                offset += piece;
            }
            uint8_t digest[Hash::kDigestSize];
            context.Final(digest);
            context.Validate();
            // A failed assertion returns from this function, not from the calling test, so the
            // remaining variants are still checked.
            ASSERT_EQ(ToHex(digest, sizeof(digest)), ToHex(expected, sizeof(expected))) << length;
        }
        // Init starts over on a used context.
        Hash reused;
        // The 5 bytes are less than a block. Init has to drop them and restart the length count;
        // if either were kept, the digest would differ from the one-shot value.
        reused.Update("noise", 5);
        reused.Init();
        reused.Update(message.data(), message.size());
        uint8_t digest[Hash::kDigestSize];
        reused.Final(digest);
        EXPECT_EQ(ToHex(digest, sizeof(digest)), ToHex(expected, sizeof(expected)));
    }
}

TEST(Sha2Test, AnySplitIntoUpdatesMatchesTheOneShotHash) {
    ExpectAnySplitMatchesOneShot<Sha224>();
    ExpectAnySplitMatchesOneShot<Sha256>();
    ExpectAnySplitMatchesOneShot<Sha384>();
    ExpectAnySplitMatchesOneShot<Sha512>();
}

} // namespace sha2_test
