// A DLL that only the program's folder holds.
extern "C" __declspec(dllexport) int KettlorPlanted() { return 42; }
