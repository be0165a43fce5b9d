// Workspace role ranking used wherever a page decides who may manage.
const RANK: Record<string, number> = {
  viewer: 0,
  contributor: 1,
  publisher: 2,
  editor: 2,
  manager: 3,
  admin: 3,
  owner: 4,
};

export function roleRank(role: string | null | undefined): number {
  return RANK[(role ?? "").toLowerCase()] ?? 0;
}

/** Managing needs manager, admin or owner. */
export function canManage(role: string | null | undefined): boolean {
  return roleRank(role) >= 3;
}
