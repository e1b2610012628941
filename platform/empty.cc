// Placeholder translation unit for a subsystem library that has no sources
// yet; a static library needs at least one object.
namespace qvel_empty {}
