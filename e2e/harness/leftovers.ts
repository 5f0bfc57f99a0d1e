// Run after each test file: nothing a failed file started outlives it.
import { afterAll } from "vitest";
import { killLeftoverPrograms } from "./app";

afterAll(killLeftoverPrograms);
