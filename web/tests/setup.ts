// Every unit test gets a real (in-memory) IndexedDB implementation.
import 'fake-indexeddb/auto'
