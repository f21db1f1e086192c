// A shared object that loads but is no in-process server: it has no DllGetClassObject.
extern "C" int VelmoraNotAServer() {
  return 42;
}
