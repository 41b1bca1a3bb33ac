outer[never,
