/*
 * Checks the reference counting and interface lookup that win32::ComObject gives a class, using a
 * small Dog object with two related interfaces and a third one it lacks. References taken by
 * AddRef and QueryInterface are paired with Release calls, and a global counter shows when the
 * destructor runs. The last test does the same counting from eight threads at once.
 */
#include <win32/com_object.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct IAnimal : IUnknown {
  virtual int legs() = 0;
};
struct IDog : IAnimal {
  virtual int barks() = 0;
};
struct IOther : IUnknown {
  virtual int other() = 0;
};
}  // namespace
// The ids are declared at global scope, so the unnamed namespace closes before them and reopens
// after. They differ in the last byte.
__CRT_UUID_DECL(IAnimal, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01)
__CRT_UUID_DECL(IDog, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02)
__CRT_UUID_DECL(IOther, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x03)

namespace {
int g_destroyed = 0;

class Dog : public win32::ComObject<IDog, IAnimal> {
 public:
  int legs() override { return 4; }
  int barks() override { return 1; }

 protected:
  // Protected, so a Dog ends through its last Release and not by a plain delete.
  ~Dog() override { ++g_destroyed; }
};

TEST(ComObject, CountsAreExactAcrossAddRefReleaseAndQueryInterface) {
  g_destroyed = 0;
  Dog* dog = new Dog;
  EXPECT_EQ(dog->AddRef(), 2u);

  IAnimal* animal = nullptr;
  ASSERT_EQ(dog->QueryInterface(IID_PPV_ARGS(&animal)), S_OK);
  EXPECT_EQ(animal->legs(), 4);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(dog->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&unknown)), S_OK);
  // One reference from new, one from AddRef and one from each QueryInterface.
  EXPECT_EQ(dog->refCount(), 4u);

  // A refused interface adds no reference and nulls the out pointer.
  IOther* other = reinterpret_cast<IOther*>(0x1);
  EXPECT_EQ(dog->QueryInterface(IID_PPV_ARGS(&other)), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(dog->QueryInterface(__uuidof(IOther), nullptr), E_POINTER);
  EXPECT_EQ(dog->refCount(), 4u);

  EXPECT_EQ(unknown->Release(), 3u);
  EXPECT_EQ(animal->Release(), 2u);
  EXPECT_EQ(dog->Release(), 1u);
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(dog->Release(), 0u);
  EXPECT_EQ(g_destroyed, 1);
}

TEST(ComObject, IUnknownIdentityIsOnePointer) {
  Dog* dog = new Dog;
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  IAnimal* animal = nullptr;
  dog->QueryInterface(IID_PPV_ARGS(&a));
  dog->QueryInterface(IID_PPV_ARGS(&animal));
  animal->QueryInterface(IID_PPV_ARGS(&b));
  // COM identity: asking for IUnknown through any interface of one object gives the same address.
  EXPECT_EQ(a, b);
  a->Release();
  b->Release();
  animal->Release();
  dog->Release();
}

TEST(ComObject, ConcurrentAddRefReleaseLeavesExactCount) {
  g_destroyed = 0;
  Dog* dog = new Dog;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([dog] {
      for (int i = 0; i < 10000; ++i) {
        // The reference from new is held throughout, so no Release here can reach 0.
        dog->AddRef();
        dog->Release();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(dog->refCount(), 1u);
  dog->Release();
  EXPECT_EQ(g_destroyed, 1);
}

}  // namespace
